#include "batch.h"
#include "../frame/object.h"

zend_class_entry *vyn_batch_ce;

void register_batch_class() {
    vyn_batch_ce = register_native_class<vyn_batch_object>("VynBatch", nullptr, nullptr, nullptr);
}
