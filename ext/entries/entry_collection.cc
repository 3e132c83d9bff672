/*
 * Builds typed objects while a script iterates the entries of a tag: the cursor methods come from
 * the shared name list, and current() looks up the stored type of the name under the cursor, at
 * one client call each time.
 */
#include "entry_collection.h"
#include "entry_factory.h"
#include "../frame/args.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_entry_collection_ce;

namespace {

zend_object_handlers entry_collection_handlers;

PHP_METHOD(VynEntryCollection, current) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = name_list_ready(ZEND_THIS);
    const char *name = list ? name_list_current(list) : nullptr;
    // Null means either a released list, with its exception already pending, or a cursor past the
    // end, where current() answers null.
    if (!name) {
        return;
    }
    zero_or_throw(make_typed_entry(return_value, list->names.connection, name));
}

#include "entry_collection_arginfo.h"

/* clang-format off */
const zend_function_entry entry_collection_methods[] = {
    VYN_NAME_LIST_METHODS(VynEntryCollection)
};
/* clang-format on */

} // namespace

void register_entry_collection_class() {
    vyn_entry_collection_ce =
        register_native_class<vyn_name_list_object, &entry_collection_handlers>(
            "VynEntryCollection", entry_collection_methods, name_list_free, nullptr,
            zend_ce_iterator);
}
