#include "entry.h"
#include "../frame/object.h"

zend_class_entry *vyn_entry_ce;

void entry_free(zend_object *object) {
    vyn_entry_object *entry = native_of<vyn_entry_object>(object);
    zval_ptr_dtor(&entry->alias);
    ZVAL_UNDEF(&entry->alias);
    if (entry->connection) {
        release_connection(entry->connection);
        entry->connection = nullptr;
    }
    zend_object_std_dtor(object);
}

void register_entry_class() {
    vyn_entry_ce =
        register_native_class<vyn_entry_object>("VynEntry", nullptr, entry_free, nullptr);
}
