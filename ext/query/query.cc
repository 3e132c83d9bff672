#include "query.h"
#include "../frame/object.h"

zend_class_entry *vyn_query_ce;

void register_query_class() {
    vyn_query_ce = register_native_class<vyn_query_object>("VynQuery", nullptr, nullptr, nullptr);
}
