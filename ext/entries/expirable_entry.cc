#include "expirable_entry.h"
#include "../frame/object.h"

zend_class_entry *vyn_expirable_entry_ce;

void register_expirable_entry_class() {
    vyn_expirable_entry_ce = register_native_class<vyn_entry_object>("VynExpirableEntry", nullptr,
                                                                     entry_free, vyn_entry_ce);
}
