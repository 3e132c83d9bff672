#include "batch_table.h"
#include "../frame/object.h"

zend_class_entry *vyn_ts_batch_table_ce;

void register_batch_table_class() {
    vyn_ts_batch_table_ce =
        register_native_class<vyn_ts_table_object>("VynTsBatchTable", nullptr, nullptr, nullptr);
}
