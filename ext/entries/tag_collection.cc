#include "tag_collection.h"
#include "../frame/object.h"

zend_class_entry *vyn_tag_collection_ce;

void register_tag_collection_class() {
    vyn_tag_collection_ce = register_native_class<vyn_name_list_object>(
        "VynTagCollection", nullptr, nullptr, nullptr, zend_ce_iterator);
}
