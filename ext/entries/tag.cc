#include "tag.h"
#include "../frame/object.h"

zend_class_entry *vyn_tag_ce;

void register_tag_class() {
    vyn_tag_ce =
        register_native_class<vyn_entry_object>("VynTag", nullptr, entry_free, vyn_entry_ce);
}
