#include "batch_table.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"
#include "../query/timestamp.h"

zend_class_entry *vyn_ts_batch_table_ce;

namespace {

void table_release(vyn_ts_table_object *table) {
    if (table->table) {
        vyn_release(table->connection->handle, table->table);
        table->table = nullptr;
    }
    if (table->connection) {
        release_connection(table->connection);
        table->connection = nullptr;
    }
}

void table_free(zend_object *object) {
    table_release(native_of<vyn_ts_table_object>(object));
    zend_object_std_dtor(object);
}

/* The client table of a method call, or null after throwing for one made with
 * new or released by __destruct. */
vyn_batch_table_t table_ready(zval *object) {
    vyn_ts_table_object *table = native_of<vyn_ts_table_object>(object);
    if (!table->table) {
        throw_bad_function_call(table->released
                                    ? "VynTsBatchTable was destroyed: its table was given back"
                                    : "VynTsBatchTable was not made by VynCluster::makeBatchTable");
        return nullptr;
    }
    return table->table;
}

/* Throws for a code that fails the failure test. */
void check_code(vyn_error_t code) {
    if (vyn_failed(code)) {
        throw_client_error(code);
    }
}

/* The timestamp argument n, or null after the engine's TypeError. */
zval *timestamp_argument(zend_execute_data *execute_data, uint32_t n) {
    zval *timestamp = method_arg(execute_data, n);
    if (!is_instance_of(timestamp, vyn_timestamp_ce)) {
        vyn_argument_type_error(n, "VynTimestamp", timestamp);
        return nullptr;
    }
    return timestamp;
}

/* The index argument of the setters, or false after throwing. */
bool index_argument(zend_execute_data *execute_data, uint64_t *index) {
    zval *given = typed_arg(execute_data, 1, IS_LONG, "Argument index must be a integer");
    if (given) {
        *index = static_cast<uint64_t>(Z_LVAL_P(given));
    }
    return given != nullptr;
}

/* The setters of typed values: index, value of one type, one client call. */
using cell_call = vyn_error_t (*)(vyn_batch_table_t, uint64_t, zval *);

void set_cell(zend_execute_data *execute_data, zend_uchar type, const char *message,
              cell_call call) {
    uint64_t index;
    zval *value =
        index_argument(execute_data, &index) ? typed_arg(execute_data, 2, type, message) : nullptr;
    vyn_batch_table_t table = value ? table_ready(ZEND_THIS) : nullptr;
    if (table) {
        check_code(call(table, index, value));
    }
}

PHP_METHOD(VynTsBatchTable, __destruct) {
    VYN_METHOD_ARGS(0, 0);
    vyn_ts_table_object *table = native_of<vyn_ts_table_object>(ZEND_THIS);
    if (table->table) {
        table_release(table);
        table->released = true;
    }
}

PHP_METHOD(VynTsBatchTable, startRow) {
    VYN_METHOD_ARGS(1, 1);
    zval *timestamp = timestamp_argument(execute_data, 1);
    vyn_batch_table_t table = timestamp ? table_ready(ZEND_THIS) : nullptr;
    if (table) {
        vyn_time_t time = time_value_from_timestamp(timestamp);
        check_code(vyn_ts_batch_start_row(table, &time));
    }
}

PHP_METHOD(VynTsBatchTable, setBlob) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_STRING, "Argument blob must be a string",
             [](vyn_batch_table_t table, uint64_t index, zval *value) {
                 return vyn_ts_batch_row_set_blob(table, index, Z_STRVAL_P(value),
                                                  Z_STRLEN_P(value));
             });
}

PHP_METHOD(VynTsBatchTable, setString) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_STRING, "Argument string must be a string",
             [](vyn_batch_table_t table, uint64_t index, zval *value) {
                 return vyn_ts_batch_row_set_string(table, index, Z_STRVAL_P(value),
                                                    Z_STRLEN_P(value));
             });
}

PHP_METHOD(VynTsBatchTable, setDouble) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_DOUBLE, "Argument num must be a double",
             [](vyn_batch_table_t table, uint64_t index, zval *value) {
                 return vyn_ts_batch_row_set_double(table, index, Z_DVAL_P(value));
             });
}

PHP_METHOD(VynTsBatchTable, setInt64) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_LONG, "Argument num must be a integer",
             [](vyn_batch_table_t table, uint64_t index, zval *value) {
                 return vyn_ts_batch_row_set_int64(table, index, Z_LVAL_P(value));
             });
}

PHP_METHOD(VynTsBatchTable, setTimestamp) {
    VYN_METHOD_ARGS(2, 2);
    uint64_t index;
    zval *timestamp =
        index_argument(execute_data, &index) ? timestamp_argument(execute_data, 2) : nullptr;
    vyn_batch_table_t table = timestamp ? table_ready(ZEND_THIS) : nullptr;
    if (table) {
        vyn_time_t time = time_value_from_timestamp(timestamp);
        check_code(vyn_ts_batch_row_set_timestamp(table, index, &time));
    }
}

PHP_METHOD(VynTsBatchTable, pushValues) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_batch_table_t table = table_ready(ZEND_THIS)) {
        check_code(vyn_ts_batch_push(table));
    }
}

PHP_METHOD(VynTsBatchTable, pushValuesAsync) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_batch_table_t table = table_ready(ZEND_THIS)) {
        check_code(vyn_ts_batch_push_async(table));
    }
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_none, 0, 0, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_start_row, 0, 0, 1)
ZEND_ARG_OBJ_INFO(0, timestamp, VynTimestamp, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_set_blob, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_INFO(0, blob)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_set_string, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_INFO(0, string)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_set_num, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_INFO(0, num)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_set_timestamp, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_OBJ_INFO(0, timestamp, VynTimestamp, 0)
ZEND_END_ARG_INFO()

/* clang-format off */
const zend_function_entry batch_table_methods[] = {
    VYN_ME(VynTsBatchTable, __destruct, arginfo_none, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, startRow, arginfo_start_row, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, setBlob, arginfo_set_blob, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, setString, arginfo_set_string, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, setDouble, arginfo_set_num, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, setInt64, arginfo_set_num, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, setTimestamp, arginfo_set_timestamp, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, pushValues, arginfo_none, ZEND_ACC_PUBLIC)
    VYN_ME(VynTsBatchTable, pushValuesAsync, arginfo_none, ZEND_ACC_PUBLIC)
    PHP_FE_END
};
/* clang-format on */

} // namespace

void batch_table_create(zval *return_value, vyn_connection *connection,
                        const vyn_ts_column_t *columns, uint64_t count) {
    /* The object exists before the client hands the table out, so its free
     * step gives the table back whatever happens next. */
    object_init_ex(return_value, vyn_ts_batch_table_ce);
    vyn_ts_table_object *table = native_of<vyn_ts_table_object>(return_value);
    table->connection = connection_hold(connection);
    vyn_error_t code = vyn_ts_batch_table_init(connection->handle, columns, count, &table->table);
    if (vyn_failed(code)) {
        zval_ptr_dtor(return_value);
        ZVAL_NULL(return_value);
        throw_client_error(code);
    }
}

void register_batch_table_class() {
    vyn_ts_batch_table_ce = register_native_class<vyn_ts_table_object>(
        "VynTsBatchTable", batch_table_methods, table_free, nullptr);
}
