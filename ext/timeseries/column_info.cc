/*
 * Holds the PHP class that pairs a time series name with a column name, and turns a list of such
 * pairs into client records. The constructor checks both strings and keeps a reference to each;
 * the getters and fill_column_records only read them. A string in the timeseries slot marks an
 * object as constructed, so readers test that slot first.
 */
#include "column_info.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/object.h"

zend_class_entry *vyn_ts_batch_column_info_ce;

namespace {

zend_object_handlers column_info_handlers;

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
    // One slot answers for both, because the constructor refuses bad arguments before it writes
    // either.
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
    // PHP code can call __construct again on a live object, so the strings of the earlier call are
    // released here; otherwise they would leak.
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

#include "column_info_arginfo.h"

/* clang-format off */
const zend_function_entry column_info_methods[] = {
    VYN_ME_LOCAL(VynTsBatchColumnInfo, __construct)
    VYN_ME_LOCAL(VynTsBatchColumnInfo, timeseries)
    VYN_ME_LOCAL(VynTsBatchColumnInfo, column)
    PHP_FE_END
};
/* clang-format on */

} // namespace

// The caller provides room for one record per element. Records are numbered by position, not by
// key, so keys 5 and 9 fill records 0 and 1. If the third element is refused, the first two
// records are already written.
bool fill_column_records(HashTable *list, vyn_ts_column_t *records) {
    uint32_t k = 0;
    zval *element;
    ZEND_HASH_FOREACH_VAL(list, element) {
        ZVAL_DEREF(element);
        // The class test has to come first, since native_of would misread an object of another
        // class.
        if (!is_instance_of(element, vyn_ts_batch_column_info_ce) ||
            Z_TYPE(native_of<vyn_column_info_object>(element)->timeseries) != IS_STRING) {
            throw_invalid_argument(
                "Argument columns_info must hold only constructed VynTsBatchColumnInfo objects");
            return false;
        }
        vyn_column_info_object *info = native_of<vyn_column_info_object>(element);
        // These are borrowed pointers without a reference, so the strings must stay alive while
        // the records are in use.
        records[k].timeseries = Z_STRVAL(info->timeseries);
        records[k].column = Z_STRVAL(info->column);
        records[k].reserved = 0;
        ++k;
    }
    ZEND_HASH_FOREACH_END();
    return true;
}

void register_column_info_class() {
    vyn_ts_batch_column_info_ce =
        register_native_class<vyn_column_info_object, &column_info_handlers>(
            "VynTsBatchColumnInfo", column_info_methods, column_info_free, nullptr);
}
