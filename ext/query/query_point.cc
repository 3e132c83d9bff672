#include "query_point.h"
#include "../frame/object.h"

zend_class_entry *vyn_query_point_ce;

namespace {

void query_point_free(zend_object *object) {
    vyn_query_point_object *native = native_of<vyn_query_point_object>(object);
    zval_ptr_dtor(&native->type);
    zval_ptr_dtor(&native->value);
    zend_object_std_dtor(object);
}

} // namespace

void register_query_point_class() {
    vyn_query_point_ce = register_native_class<vyn_query_point_object>("VynQueryPoint", nullptr,
                                                                       query_point_free, nullptr);
}

void declare_query_point_constants() {
    struct point_constant {
        const char *name;
        zend_long value;
    };
    static const point_constant constants[] = {
        {"NONE", -1},  {"BLOB", 1},  {"STRING", 5},    {"COUNT", 4},
        {"DOUBLE", 0}, {"INT64", 2}, {"TIMESTAMP", 3},
    };
    for (const point_constant &constant : constants) {
        zend_declare_class_constant_long(vyn_query_point_ce, constant.name, strlen(constant.name),
                                         constant.value);
    }
}
