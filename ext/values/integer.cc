#include "integer.h"
#include "../frame/object.h"

zend_class_entry *vyn_integer_ce;

void register_integer_class() {
    vyn_integer_ce = register_native_class<vyn_entry_object>("VynInteger", nullptr, entry_free,
                                                             vyn_expirable_entry_ce);
}
