#include "tag_collection.h"
#include "tag.h"
#include "../frame/args.h"
#include "../frame/object.h"

zend_class_entry *vyn_tag_collection_ce;

namespace {

PHP_METHOD(VynTagCollection, current) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = name_list_ready(ZEND_THIS);
    const char *name = list ? name_list_current(list) : nullptr;
    if (!name) {
        return;
    }
    zval alias;
    ZVAL_STRING(&alias, name);
    make_tag(return_value, list->connection, &alias);
    zval_ptr_dtor(&alias);
}

/* clang-format off */
const zend_function_entry tag_collection_methods[] = {
    VYN_NAME_LIST_METHODS(ZEND_MN(VynTagCollection_current))
};
/* clang-format on */

} // namespace

void make_tag_collection(zval *return_value, vyn_connection *connection, const char *const *names,
                         uint64_t count) {
    object_init_ex(return_value, vyn_tag_collection_ce);
    vyn_name_list_object *list = native_of<vyn_name_list_object>(return_value);
    list->connection = connection_hold(connection);
    list->names = names;
    list->name_count = count;
}

void register_tag_collection_class() {
    vyn_tag_collection_ce = register_native_class<vyn_name_list_object>(
        "VynTagCollection", tag_collection_methods, name_list_free, nullptr, zend_ce_iterator);
}
