#include "column_info.h"
#include "batch_table.h"
#include "../frame/args.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_ts_batch_column_info_ce;

namespace {

constexpr int32_t max_columns = 10000;
/* Column records up to this count live on the stack; a worker thread's stack
 * may be small, so longer lists go to the heap. */
constexpr int32_t stack_columns = 64;

void column_info_free(zend_object *object) {
    vyn_column_info_object *info = native_of<vyn_column_info_object>(object);
    zval_ptr_dtor(&info->timeseries);
    zval_ptr_dtor(&info->column);
    zend_object_std_dtor(object);
}

/* The column info of a method call, or null after throwing for one never
 * constructed. */
vyn_column_info_object *column_info_ready(zval *object) {
    vyn_column_info_object *info = native_of<vyn_column_info_object>(object);
    if (Z_TYPE(info->timeseries) != IS_STRING) {
        throw_never_constructed(object);
        return nullptr;
    }
    return info;
}

PHP_METHOD(VynTsBatchColumnInfo, __construct) {
    VYN_METHOD_ARGS(2, 2);
    zval *timeseries = method_arg(execute_data, 1);
    zval *column = method_arg(execute_data, 2);
    if (Z_TYPE_P(timeseries) != IS_STRING) {
        throw_invalid_argument("Argument timeseries must be a string");
        return;
    }
    if (Z_TYPE_P(column) != IS_STRING) {
        throw_invalid_argument("Argument column must be a string");
        return;
    }
    if (!whole_text(Z_STR_P(timeseries), "timeseries") || !whole_text(Z_STR_P(column), "column")) {
        return;
    }
    vyn_column_info_object *info = native_of<vyn_column_info_object>(ZEND_THIS);
    zval_ptr_dtor(&info->timeseries);
    zval_ptr_dtor(&info->column);
    ZVAL_COPY(&info->timeseries, timeseries);
    ZVAL_COPY(&info->column, column);
}

PHP_METHOD(VynTsBatchColumnInfo, timeseries) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_column_info_object *info = column_info_ready(ZEND_THIS)) {
        RETURN_COPY(&info->timeseries);
    }
}

PHP_METHOD(VynTsBatchColumnInfo, column) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_column_info_object *info = column_info_ready(ZEND_THIS)) {
        RETURN_COPY(&info->column);
    }
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_construct, 0, 0, 2)
ZEND_ARG_INFO(0, timeseries)
ZEND_ARG_INFO(0, column)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_none, 0, 0, 0)
ZEND_END_ARG_INFO()

/* clang-format off */
const zend_function_entry column_info_methods[] = {
    PHP_ME(VynTsBatchColumnInfo, __construct, arginfo_construct, ZEND_ACC_PUBLIC)
    PHP_ME(VynTsBatchColumnInfo, timeseries, arginfo_none, ZEND_ACC_PUBLIC)
    PHP_ME(VynTsBatchColumnInfo, column, arginfo_none, ZEND_ACC_PUBLIC)
    PHP_FE_END
};
/* clang-format on */

/* Fills one record per element, in iteration order. False after throwing for
 * an element that is not a constructed column info. */
bool fill_column_records(HashTable *list, vyn_ts_column_t *records) {
    uint32_t k = 0;
    zval *element;
    ZEND_HASH_FOREACH_VAL(list, element) {
        ZVAL_DEREF(element);
        if (!is_instance_of(element, vyn_ts_batch_column_info_ce) ||
            Z_TYPE(native_of<vyn_column_info_object>(element)->timeseries) != IS_STRING) {
            throw_invalid_argument(
                "Argument columns_info must hold only constructed VynTsBatchColumnInfo objects");
            return false;
        }
        vyn_column_info_object *info = native_of<vyn_column_info_object>(element);
        records[k].timeseries = Z_STRVAL(info->timeseries);
        records[k].column = Z_STRVAL(info->column);
        records[k].reserved = 0;
        ++k;
    }
    ZEND_HASH_FOREACH_END();
    return true;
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
        batch_table_create(return_value, connection, records, static_cast<uint64_t>(count));
    }
    if (records != on_stack) {
        efree(records);
    }
}

void register_column_info_class() {
    vyn_ts_batch_column_info_ce = register_native_class<vyn_column_info_object>(
        "VynTsBatchColumnInfo", column_info_methods, column_info_free, nullptr);
}
