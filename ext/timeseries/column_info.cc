#include "column_info.h"
#include "../frame/object.h"

zend_class_entry *vyn_ts_batch_column_info_ce;

namespace {

void column_info_free(zend_object *object) {
    vyn_column_info_object *native = native_of<vyn_column_info_object>(object);
    zval_ptr_dtor(&native->timeseries);
    zval_ptr_dtor(&native->column);
    zend_object_std_dtor(object);
}

} // namespace

void register_column_info_class() {
    vyn_ts_batch_column_info_ce = register_native_class<vyn_column_info_object>(
        "VynTsBatchColumnInfo", nullptr, column_info_free, nullptr);
}
