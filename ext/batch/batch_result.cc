#include "batch_result.h"
#include "../frame/object.h"

zend_class_entry *vyn_batch_result_ce;

void register_batch_result_class() {
    vyn_batch_result_ce = register_native_class<vyn_batch_result_object>(
        "VynBatchResult", nullptr, nullptr, nullptr, zend_ce_countable, zend_ce_arrayaccess);
}
