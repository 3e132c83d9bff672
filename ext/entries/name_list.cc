/*
 * Keeps the cursor and the leased name array behind both collection classes. name_list_init hands
 * the client's array to the lease, and the iterator methods pass through name_list_ready before
 * touching the cursor. Releasing the lease, by __destruct or when the object is freed, ends access
 * to the names.
 */
#include "name_list.h"
#include "../frame/args.h"
#include "../frame/object.h"

void name_list_init(zval *return_value, zend_class_entry *ce, vyn_connection *connection,
                    const char *const *names, uint64_t count) {
    object_init_ex(return_value, ce);
    vyn_name_list_object *list = native_of<vyn_name_list_object>(return_value);
    lease_start(&list->names, connection);
    list->names.held = names;
    list->name_count = count;
}

void name_list_free(zend_object *object) {
    lease_release(&native_of<vyn_name_list_object>(object)->names);
    zend_object_std_dtor(object);
}

vyn_name_list_object *name_list_ready(zval *object) {
    vyn_name_list_object *list = native_of<vyn_name_list_object>(object);
    return lease_alive(&list->names, object, "names were given back") ? list : nullptr;
}

ZEND_FUNCTION(name_list_destruct) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = native_of<vyn_name_list_object>(ZEND_THIS);
    lease_destruct(&list->names);
    // With the count at zero, name_list_current cannot index the array that was just given back.
    list->name_count = 0;
}

ZEND_FUNCTION(name_list_key) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = name_list_ready(ZEND_THIS);
    // Past the end the key stays null; with three names the keys run 0, 1, 2.
    if (list && list->cursor < list->name_count) {
        RETURN_LONG(static_cast<zend_long>(list->cursor));
    }
}

ZEND_FUNCTION(name_list_next) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_name_list_object *list = name_list_ready(ZEND_THIS)) {
        // Not capped at name_count: readers compare with the count instead, so stepping past the
        // end is harmless until rewind.
        ++list->cursor;
    }
}

ZEND_FUNCTION(name_list_rewind) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_name_list_object *list = name_list_ready(ZEND_THIS)) {
        list->cursor = 0;
    }
}

ZEND_FUNCTION(name_list_valid) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_name_list_object *list = name_list_ready(ZEND_THIS)) {
        RETURN_BOOL(list->cursor < list->name_count);
    }
}
