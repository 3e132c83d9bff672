#include "timestamp.h"
#include "../frame/object.h"

zend_class_entry *vyn_timestamp_ce;

void register_timestamp_class() {
    vyn_timestamp_ce =
        register_native_class<vyn_timestamp_object>("VynTimestamp", nullptr, nullptr, nullptr);
}
