#include "batch_result.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_batch_result_ce;

namespace {

zend_object_handlers batch_result_handlers;

/* What is left once the client has given back what the records held. */
void result_drop(vyn_batch_result_object *result, vyn_operation_t *records) {
    if (records) {
        efree(records);
    }
    result->count = 0;
    release_held_strings(&result->strings);
}

void result_free(zend_object *object) {
    vyn_batch_result_object *result = native_of<vyn_batch_result_object>(object);
    result_drop(result, lease_release(&result->records));
    zend_object_std_dtor(object);
}

vyn_batch_result_object *result_ready(zval *object) {
    vyn_batch_result_object *result = native_of<vyn_batch_result_object>(object);
    return lease_alive(&result->records, object, "results were given back") ? result : nullptr;
}

/* An offset as an integer: integers, and strings that are canonical integers
 * (as array keys are). False for anything else. */
bool offset_value(zval *offset, zend_long *value) {
    if (Z_TYPE_P(offset) == IS_LONG) {
        *value = Z_LVAL_P(offset);
        return true;
    }
    if (Z_TYPE_P(offset) == IS_STRING) {
        zend_ulong index;
        if (ZEND_HANDLE_NUMERIC_STR(Z_STRVAL_P(offset), Z_STRLEN_P(offset), index)) {
            *value = static_cast<zend_long>(index);
            return true;
        }
    }
    return false;
}

/* True when operation_result_value() makes a value and throws nothing. */
bool operation_gives_value(const vyn_operation_t *record) {
    vyn_error_t code = record->result_code;
    switch (record->kind) {
    case VYN_OP_BLOB_UPDATE:
        return code == 0 || code == VYN_CREATED;
    case VYN_OP_BLOB_CAS:
        return code == 0 || code == VYN_UNMATCHED_CONTENT;
    default:
        return code == 0;
    }
}

/* The value of one operation, or the exception its code maps to. */
void operation_result_value(zval *return_value, const vyn_operation_t *record) {
    vyn_error_t code = record->result_code;
    const auto returned_string = [&]() {
        if (record->op.read.returned_length == 0) {
            RETVAL_EMPTY_STRING();
        } else {
            RETVAL_STRINGL(static_cast<const char *>(record->op.read.returned_bytes),
                           record->op.read.returned_length);
        }
    };
    switch (record->kind) {
    case VYN_OP_BLOB_GET:
    case VYN_OP_BLOB_GET_AND_UPDATE:
        if (code == 0) {
            returned_string();
            return;
        }
        break;
    case VYN_OP_BLOB_UPDATE:
        return_update_answer(return_value, code);
        return;
    case VYN_OP_BLOB_CAS:
        if (code == VYN_UNMATCHED_CONTENT) {
            returned_string();
            return;
        }
        break;
    default:
        break;
    }
    if (code != 0) {
        throw_client_error(code);
    }
}

PHP_METHOD(VynBatchResult, __destruct) {
    VYN_METHOD_ARGS(0, 0);
    vyn_batch_result_object *result = native_of<vyn_batch_result_object>(ZEND_THIS);
    result_drop(result, lease_destruct(&result->records));
}

PHP_METHOD(VynBatchResult, count) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_batch_result_object *result = result_ready(ZEND_THIS)) {
        RETURN_LONG(static_cast<zend_long>(result->count));
    }
}

PHP_METHOD(VynBatchResult, offsetExists) {
    VYN_METHOD_ARGS(1, 1);
    zend_long offset;
    vyn_batch_result_object *result = result_ready(ZEND_THIS);
    if (result) {
        RETURN_BOOL(offset_value(method_arg(execute_data, 1), &offset) && offset >= 0 &&
                    static_cast<zend_ulong>(offset) < result->count);
    }
}

PHP_METHOD(VynBatchResult, offsetGet) {
    VYN_METHOD_ARGS(1, 1);
    zend_long offset;
    if (!offset_value(method_arg(execute_data, 1), &offset)) {
        throw_invalid_argument("Argument offset must be a integer");
        return;
    }
    vyn_batch_result_object *result = result_ready(ZEND_THIS);
    if (!result) {
        return;
    }
    if (offset < 0) {
        throw_out_of_range("Offset must be positive of zero");
        return;
    }
    if (static_cast<zend_ulong>(offset) >= result->count) {
        throw_out_of_bounds("Offset must be smaller than the number of operations");
        return;
    }
    operation_result_value(return_value, &result->records.held[offset]);
}

PHP_METHOD(VynBatchResult, offsetSet) {
    VYN_METHOD_ARGS(2, 2);
    throw_bad_function_call("Batch result is read-only");
}

PHP_METHOD(VynBatchResult, offsetUnset) {
    VYN_METHOD_ARGS(1, 1);
    throw_bad_function_call("Batch result is read-only");
}

#include "batch_result_arginfo.h"

/* $result[$i] without the engine calling offsetGet as a method: for the
 * class itself, an integer offset in range and an operation that gives a
 * value. Everything else (isset, a derived class, a failure to throw, a bad
 * offset) takes the engine's way, so it behaves exactly as before. */
zval *result_read_dimension(VYN_HANDLER_OBJECT(object), zval *offset, int type, zval *rv) {
    zend_object *self = vyn_handler_object(object);
    if (EXPECTED(self->ce == vyn_batch_result_ce && type == BP_VAR_R && offset &&
                 Z_TYPE_P(offset) == IS_LONG)) {
        vyn_batch_result_object *result = native_of<vyn_batch_result_object>(self);
        zend_long index = Z_LVAL_P(offset);
        if (!result->records.released && index >= 0 &&
            static_cast<zend_ulong>(index) < result->count) {
            const vyn_operation_t *record = &result->records.held[index];
            if (operation_gives_value(record)) {
                ZVAL_NULL(rv); // what a method's return value starts as
                operation_result_value(rv, record);
                return rv;
            }
        }
    }
    return zend_std_read_dimension(object, offset, type, rv);
}

/* clang-format off */
const zend_function_entry batch_result_methods[] = {
    VYN_ME(VynBatchResult, __destruct)
    VYN_ME_LOCAL(VynBatchResult, count)
    VYN_ME_LOCAL(VynBatchResult, offsetExists)
    VYN_ME_LOCAL(VynBatchResult, offsetGet)
    VYN_ME_LOCAL(VynBatchResult, offsetSet)
    VYN_ME_LOCAL(VynBatchResult, offsetUnset)
    PHP_FE_END
};
/* clang-format on */

} // namespace

void run_batch(zval *return_value, vyn_connection *connection, zval *batch) {
    /* The result exists before anything is handed to the client, so that
     * whatever happens next its free step gives the records back. */
    object_init_ex(return_value, vyn_batch_result_ce);
    vyn_batch_result_object *result = native_of<vyn_batch_result_object>(return_value);
    lease_start(&result->records, connection);
    if (!make_operation_records(batch, &result->records.held, &result->count, &result->strings)) {
        drop_return_value(return_value);
        return;
    }
    vyn_run_batch(connection->handle, result->records.held, result->count);
}

void register_batch_result_class() {
    vyn_batch_result_ce = register_native_class<vyn_batch_result_object, &batch_result_handlers>(
        "VynBatchResult", batch_result_methods, result_free, nullptr, zend_ce_countable,
        zend_ce_arrayaccess);
    batch_result_handlers.read_dimension = result_read_dimension;
}
