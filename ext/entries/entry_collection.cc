#include "entry_collection.h"
#include "../frame/object.h"

zend_class_entry *vyn_entry_collection_ce;

void register_entry_collection_class() {
    vyn_entry_collection_ce = register_native_class<vyn_name_list_object>(
        "VynEntryCollection", nullptr, nullptr, nullptr, zend_ce_iterator);
}
