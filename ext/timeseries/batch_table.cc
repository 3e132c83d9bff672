#include "batch_table.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"
#include "column_info.h"
#include "../query/timestamp.h"

zend_class_entry *vyn_ts_batch_table_ce;

namespace {

zend_object_handlers batch_table_handlers;

constexpr int32_t max_columns = 10000;
/* Column records up to this count live on the stack; a worker thread's stack
 * may be small, so longer lists go to the heap. */
constexpr int32_t stack_columns = 64;

void batch_table_free(zend_object *object) {
    lease_release(&native_of<vyn_ts_table_object>(object)->client_table);
    zend_object_std_dtor(object);
}

/* The client table a method may use: null for one that __destruct released
 * or that was made with new, whose lease holds none. */
vyn_batch_table_t held_table(zval *object) {
    return native_of<vyn_ts_table_object>(object)->client_table.held;
}

/* The client table of a method call, or null after throwing for one made with
 * new or released by __destruct. */
vyn_batch_table_t table_ready(zval *object) {
    const vyn_lease<vyn_batch_table_t> *lease =
        &native_of<vyn_ts_table_object>(object)->client_table;
    if (!lease_alive(lease, object, "table was given back")) {
        return nullptr;
    }
    if (!lease->held) {
        throw_bad_function_call("VynTsBatchTable was not made by VynCluster::makeBatchTable");
    }
    return lease->held;
}

bool is_timestamp(const zval *value) {
    return is_instance_of(value, vyn_timestamp_ce);
}

/* The timestamp argument n, or null after the engine's TypeError. */
zval *timestamp_argument(zend_execute_data *execute_data, uint32_t n) {
    zval *timestamp = method_arg(execute_data, n);
    if (!is_timestamp(timestamp)) {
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

/* The client calls of the setters: a cell of the open row set to a value
 * already checked. */
using cell_call = vyn_error_t (*)(vyn_batch_table_t, uint64_t, zval *);

vyn_error_t set_blob_cell(vyn_batch_table_t table, uint64_t index, zval *value) {
    return vyn_ts_batch_row_set_blob(table, index, Z_STRVAL_P(value), Z_STRLEN_P(value));
}

vyn_error_t set_string_cell(vyn_batch_table_t table, uint64_t index, zval *value) {
    return vyn_ts_batch_row_set_string(table, index, Z_STRVAL_P(value), Z_STRLEN_P(value));
}

vyn_error_t set_double_cell(vyn_batch_table_t table, uint64_t index, zval *value) {
    return vyn_ts_batch_row_set_double(table, index, Z_DVAL_P(value));
}

vyn_error_t set_int64_cell(vyn_batch_table_t table, uint64_t index, zval *value) {
    return vyn_ts_batch_row_set_int64(table, index, Z_LVAL_P(value));
}

vyn_error_t set_timestamp_cell(vyn_batch_table_t table, uint64_t index, zval *value) {
    vyn_time_t time = time_value_from_timestamp(value);
    return vyn_ts_batch_row_set_timestamp(table, index, &time);
}

/* The setters of typed values: index, value of one type, one client call. */
void set_cell(zend_execute_data *execute_data, zend_uchar type, const char *message,
              cell_call call) {
    uint64_t index;
    zval *value =
        index_argument(execute_data, &index) ? typed_arg(execute_data, 2, type, message) : nullptr;
    vyn_batch_table_t table = value ? table_ready(ZEND_THIS) : nullptr;
    if (table) {
        no_failure_or_throw(call(table, index, value));
    }
}

attempt_outcome attempted_call(vyn_error_t code, vyn_error_t *failure) {
    *failure = code;
    return is_failure_code(code) ? attempt_outcome::failed : attempt_outcome::done;
}

/* The attempts (see method.h): every check of the method passes, with
 * nothing thrown, and the client is called once. */
attempt_outcome start_row_attempt(zend_execute_data *execute_data, vyn_error_t *code) {
    if (ZEND_NUM_ARGS() != 1) {
        return attempt_outcome::declined;
    }
    zval *timestamp = method_arg(execute_data, 1);
    vyn_batch_table_t table = held_table(ZEND_THIS);
    if (!is_timestamp(timestamp) || !table) {
        return attempt_outcome::declined;
    }
    vyn_time_t time = time_value_from_timestamp(timestamp);
    return attempted_call(vyn_ts_batch_start_row(table, &time), code);
}

template <zend_uchar type> bool of_type(const zval *value) {
    return Z_TYPE_P(value) == type;
}

template <bool (*fits)(const zval *), cell_call call>
attempt_outcome cell_attempt(zend_execute_data *execute_data, vyn_error_t *code) {
    if (ZEND_NUM_ARGS() != 2) {
        return attempt_outcome::declined;
    }
    zval *index = method_arg(execute_data, 1);
    zval *value = method_arg(execute_data, 2);
    vyn_batch_table_t table = held_table(ZEND_THIS);
    if (Z_TYPE_P(index) != IS_LONG || !fits(value) || !table) {
        return attempt_outcome::declined;
    }
    return attempted_call(call(table, static_cast<uint64_t>(Z_LVAL_P(index)), value), code);
}

PHP_METHOD(VynTsBatchTable, __destruct) {
    VYN_METHOD_ARGS(0, 0);
    lease_destruct(&native_of<vyn_ts_table_object>(ZEND_THIS)->client_table);
}

PHP_METHOD(VynTsBatchTable, startRow) {
    VYN_METHOD_ARGS(1, 1);
    zval *timestamp = timestamp_argument(execute_data, 1);
    vyn_batch_table_t table = timestamp ? table_ready(ZEND_THIS) : nullptr;
    if (table) {
        vyn_time_t time = time_value_from_timestamp(timestamp);
        no_failure_or_throw(vyn_ts_batch_start_row(table, &time));
    }
}

PHP_METHOD(VynTsBatchTable, setBlob) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_STRING, "Argument blob must be a string", set_blob_cell);
}

PHP_METHOD(VynTsBatchTable, setString) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_STRING, "Argument string must be a string", set_string_cell);
}

PHP_METHOD(VynTsBatchTable, setDouble) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_DOUBLE, "Argument num must be a double", set_double_cell);
}

PHP_METHOD(VynTsBatchTable, setInt64) {
    VYN_METHOD_ARGS(2, 2);
    set_cell(execute_data, IS_LONG, "Argument num must be a integer", set_int64_cell);
}

PHP_METHOD(VynTsBatchTable, setTimestamp) {
    VYN_METHOD_ARGS(2, 2);
    uint64_t index;
    zval *timestamp =
        index_argument(execute_data, &index) ? timestamp_argument(execute_data, 2) : nullptr;
    vyn_batch_table_t table = timestamp ? table_ready(ZEND_THIS) : nullptr;
    if (table) {
        no_failure_or_throw(set_timestamp_cell(table, index, timestamp));
    }
}

PHP_METHOD(VynTsBatchTable, pushValues) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_batch_table_t table = table_ready(ZEND_THIS)) {
        no_failure_or_throw(vyn_ts_batch_push(table));
    }
}

PHP_METHOD(VynTsBatchTable, pushValuesAsync) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_batch_table_t table = table_ready(ZEND_THIS)) {
        no_failure_or_throw(vyn_ts_batch_push_async(table));
    }
}

#include "batch_table_arginfo.h"

/* clang-format off */
const zend_function_entry batch_table_methods[] = {
    VYN_ME(VynTsBatchTable, __destruct)
    VYN_ME_FAST(VynTsBatchTable, startRow, start_row_attempt)
    VYN_ME_FAST(VynTsBatchTable, setBlob, (cell_attempt<of_type<IS_STRING>, set_blob_cell>))
    VYN_ME_FAST(VynTsBatchTable, setString, (cell_attempt<of_type<IS_STRING>, set_string_cell>))
    VYN_ME_FAST(VynTsBatchTable, setDouble, (cell_attempt<of_type<IS_DOUBLE>, set_double_cell>))
    VYN_ME_FAST(VynTsBatchTable, setInt64, (cell_attempt<of_type<IS_LONG>, set_int64_cell>))
    VYN_ME_FAST(VynTsBatchTable, setTimestamp, (cell_attempt<is_timestamp, set_timestamp_cell>))
    VYN_ME(VynTsBatchTable, pushValues)
    VYN_ME(VynTsBatchTable, pushValuesAsync)
    PHP_FE_END
};
/* clang-format on */

/* Asks the client for a table over the columns: a VynTsBatchTable, or the
 * mapped exception. */
void open_client_table(zval *return_value, vyn_connection *connection,
                       const vyn_ts_column_t *columns, uint64_t count) {
    /* The object exists before the client hands the table out, so its free
     * step gives the table back whatever happens next. */
    object_init_ex(return_value, vyn_ts_batch_table_ce);
    vyn_lease<vyn_batch_table_t> *lease =
        &native_of<vyn_ts_table_object>(return_value)->client_table;
    lease_start(lease, connection);
    vyn_error_t code = vyn_ts_batch_table_init(connection->handle, columns, count, &lease->held);
    if (is_failure_code(code)) {
        drop_return_value(return_value);
        throw_client_error(code);
    }
}

} // namespace

void make_batch_table(zval *return_value, vyn_connection *connection, zval *columns_info) {
    int32_t count = static_cast<int32_t>(zend_hash_num_elements(Z_ARRVAL_P(columns_info)));
    if (count <= 0) {
        throw_invalid_argument(
            "cluster.make_batch_table(columns_info) must get at least one column info");
        return;
    }
    if (count > max_columns) {
        throw_invalid_argument(
            "cluster.make_batch_table(columns_info) cannot use more than 10000 one column info");
        return;
    }
    vyn_ts_column_t on_stack[stack_columns];
    vyn_ts_column_t *records =
        count <= stack_columns
            ? on_stack
            : static_cast<vyn_ts_column_t *>(safe_emalloc(count, sizeof(vyn_ts_column_t), 0));
    if (fill_column_records(Z_ARRVAL_P(columns_info), records)) {
        open_client_table(return_value, connection, records, static_cast<uint64_t>(count));
    }
    if (records != on_stack) {
        efree(records);
    }
}

void register_batch_table_class() {
    vyn_ts_batch_table_ce = register_native_class<vyn_ts_table_object, &batch_table_handlers>(
        "VynTsBatchTable", batch_table_methods, batch_table_free, nullptr);
}
