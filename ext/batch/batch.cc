#include "batch.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/object.h"

zend_class_entry *vyn_batch_ce;

namespace {

zend_object_handlers batch_handlers;

constexpr uint64_t initial_capacity = 16;

void batch_release_items(vyn_batch_object *batch) {
    if (!batch->items) {
        return;
    }
    for (uint64_t i = 0; i < batch->item_count; ++i) {
        zval_ptr_dtor(&batch->items[i].alias);
        zval_ptr_dtor(&batch->items[i].content);
        zval_ptr_dtor(&batch->items[i].comparand);
    }
    efree(batch->items);
    batch->items = nullptr;
    batch->item_count = 0;
    batch->capacity = 0;
}

void batch_free(zend_object *object) {
    batch_release_items(native_of<vyn_batch_object>(object));
    zend_object_std_dtor(object);
}

/* Checks the arguments of an appending method in parameter order and
 * appends the item. */
void append(zend_execute_data *execute_data, int32_t kind, bool has_content, bool has_comparand) {
    uint32_t n = 1;
    zval *alias = typed_arg(execute_data, n++, IS_STRING, "Argument alias must be a string");
    if (!alias || !whole_text(Z_STR_P(alias), "alias")) {
        return;
    }
    zval *content = nullptr;
    if (has_content &&
        !(content = typed_arg(execute_data, n++, IS_STRING, "Argument content must be a string"))) {
        return;
    }
    zval *comparand = nullptr;
    if (has_comparand && !(comparand = typed_arg(execute_data, n++, IS_STRING,
                                                 "Argument comparand must be a string"))) {
        return;
    }
    int64_t expiry_ms = 0;
    if (kind != VYN_OP_BLOB_GET && !optional_expiry(execute_data, n, &expiry_ms)) {
        return;
    }
    vyn_batch_object *batch = native_of<vyn_batch_object>(ZEND_THIS);
    if (!batch->items) {
        throw_bad_function_call("VynBatch has no operation list: it was never constructed, or "
                                "it was destroyed");
        return;
    }
    if (batch->item_count >= batch->capacity) {
        batch->capacity *= 2;
        batch->items = static_cast<vyn_batch_item *>(
            safe_erealloc(batch->items, batch->capacity, sizeof(vyn_batch_item), 0));
    }
    vyn_batch_item *item = &batch->items[batch->item_count++];
    memset(item, 0, sizeof(*item));
    item->kind = kind;
    ZVAL_COPY(&item->alias, alias);
    if (content) {
        ZVAL_COPY(&item->content, content);
    } else {
        ZVAL_NULL(&item->content);
    }
    if (comparand) {
        ZVAL_COPY(&item->comparand, comparand);
    } else {
        ZVAL_NULL(&item->comparand);
    }
    item->expiry_ms = expiry_ms;
}

PHP_METHOD(VynBatch, __construct) {
    VYN_METHOD_ARGS(0, 0);
    vyn_batch_object *batch = native_of<vyn_batch_object>(ZEND_THIS);
    batch_release_items(batch);
    batch->items =
        static_cast<vyn_batch_item *>(safe_emalloc(initial_capacity, sizeof(vyn_batch_item), 0));
    batch->capacity = initial_capacity;
}

PHP_METHOD(VynBatch, __destruct) {
    VYN_METHOD_ARGS(0, 0);
    batch_release_items(native_of<vyn_batch_object>(ZEND_THIS));
}

PHP_METHOD(VynBatch, compareAndSwap) {
    VYN_METHOD_ARGS(3, 4);
    append(execute_data, VYN_OP_BLOB_CAS, true, true);
}

PHP_METHOD(VynBatch, get) {
    VYN_METHOD_ARGS(1, 1);
    append(execute_data, VYN_OP_BLOB_GET, false, false);
}

PHP_METHOD(VynBatch, getAndUpdate) {
    VYN_METHOD_ARGS(2, 3);
    append(execute_data, VYN_OP_BLOB_GET_AND_UPDATE, true, false);
}

PHP_METHOD(VynBatch, put) {
    VYN_METHOD_ARGS(2, 3);
    append(execute_data, VYN_OP_BLOB_PUT, true, false);
}

PHP_METHOD(VynBatch, update) {
    VYN_METHOD_ARGS(2, 3);
    append(execute_data, VYN_OP_BLOB_UPDATE, true, false);
}

#include "batch_arginfo.h"

/* clang-format off */
const zend_function_entry batch_methods[] = {
    VYN_ME_LOCAL(VynBatch, __construct)
    VYN_ME_LOCAL(VynBatch, __destruct)
    VYN_ME_LOCAL(VynBatch, compareAndSwap)
    VYN_ME_LOCAL(VynBatch, get)
    VYN_ME_LOCAL(VynBatch, getAndUpdate)
    VYN_ME_LOCAL(VynBatch, put)
    VYN_ME_LOCAL(VynBatch, update)
    PHP_FE_END
};
/* clang-format on */

/* Holds a string for the records and returns its bytes. */
const char *hold_string(vyn_held_strings *held, zval *value) {
    held->strings[held->count++] = zend_string_copy(Z_STR_P(value));
    return Z_STRVAL_P(value);
}

} // namespace

bool make_operation_records(zval *batch_value, vyn_operation_t **records, uint64_t *count,
                            vyn_held_strings *held) {
    vyn_batch_object *batch = native_of<vyn_batch_object>(batch_value);
    if (!batch->items) {
        throw_bad_function_call("VynBatch has no operation list: it was never constructed, or "
                                "it was destroyed");
        return false;
    }
    uint64_t n = batch->item_count;
    /* At most three strings an operation: alias, content, comparand. */
    held->strings = static_cast<zend_string **>(safe_emalloc(n, 3 * sizeof(zend_string *), 0));
    held->count = 0;
    *records = static_cast<vyn_operation_t *>(safe_emalloc(n, sizeof(vyn_operation_t), 0));
    *count = n;
    vyn_init_operations(*records, n);
    for (uint64_t i = 0; i < n; ++i) {
        vyn_batch_item *item = &batch->items[i];
        vyn_operation_t *record = &(*records)[i];
        record->kind = item->kind;
        record->alias = hold_string(held, &item->alias);
        bool has_content = Z_TYPE(item->content) == IS_STRING;
        switch (item->kind) {
        case VYN_OP_BLOB_PUT:
        case VYN_OP_BLOB_UPDATE:
            if (has_content) {
                record->op.write.content_bytes = hold_string(held, &item->content);
                record->op.write.content_length = Z_STRLEN(item->content);
                record->op.write.expiry_ms = item->expiry_ms;
            }
            break;
        case VYN_OP_BLOB_CAS:
            if (has_content && Z_TYPE(item->comparand) == IS_STRING) {
                record->op.read.content_bytes = hold_string(held, &item->content);
                record->op.read.content_length = Z_STRLEN(item->content);
                record->op.read.u.cas.comparand_bytes = hold_string(held, &item->comparand);
                record->op.read.u.cas.comparand_length = Z_STRLEN(item->comparand);
                record->op.read.u.cas.expiry_ms = item->expiry_ms;
            }
            break;
        case VYN_OP_BLOB_GET_AND_UPDATE:
            if (has_content) {
                record->op.read.content_bytes = hold_string(held, &item->content);
                record->op.read.content_length = Z_STRLEN(item->content);
                record->op.read.u.expiry_ms = item->expiry_ms;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

void release_held_strings(vyn_held_strings *held) {
    for (uint64_t i = 0; i < held->count; ++i) {
        zend_string_release(held->strings[i]);
    }
    if (held->strings) {
        efree(held->strings);
    }
    held->strings = nullptr;
    held->count = 0;
}

void register_batch_class() {
    vyn_batch_ce = register_native_class<vyn_batch_object, &batch_handlers>(
        "VynBatch", batch_methods, batch_free, nullptr);
}
