/*
 * Wraps each name of an entry's tag list in a VynTag as the script iterates, using the shared name
 * list for the cursor.
 */
#include "tag_collection.h"
#include "tag.h"
#include "../frame/args.h"
#include "../frame/object.h"

zend_class_entry *vyn_tag_collection_ce;

namespace {

zend_object_handlers tag_collection_handlers;

PHP_METHOD(VynTagCollection, current) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = name_list_ready(ZEND_THIS);
    const char *name = list ? name_list_current(list) : nullptr;
    if (!name) {
        return;
    }
    zval alias;
    ZVAL_STRING(&alias, name);
    // The names here are known to be tags, so the class needs no metadata lookup and current()
    // makes no client call.
    make_tag(return_value, list->names.connection, &alias);
    // make_tag leaves the object with its own reference; this one belongs to current().
    zval_ptr_dtor(&alias);
}

#include "tag_collection_arginfo.h"

/* clang-format off */
const zend_function_entry tag_collection_methods[] = {
    VYN_NAME_LIST_METHODS(VynTagCollection)
};
/* clang-format on */

} // namespace

void register_tag_collection_class() {
    vyn_tag_collection_ce = register_native_class<vyn_name_list_object, &tag_collection_handlers>(
        "VynTagCollection", tag_collection_methods, name_list_free, nullptr, zend_ce_iterator);
}
