#include "entry_collection.h"
#include "entry_factory.h"
#include "../frame/args.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_entry_collection_ce;

namespace {

/* Gives the names back to the client and lets go of the connection. */
void name_list_release(vyn_name_list_object *list) {
    if (list->names) {
        vyn_release(list->connection->handle, list->names);
        list->names = nullptr;
    }
    list->name_count = 0;
    if (list->connection) {
        release_connection(list->connection);
        list->connection = nullptr;
    }
}

PHP_METHOD(VynEntryCollection, current) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = name_list_ready(ZEND_THIS);
    const char *name = list ? name_list_current(list) : nullptr;
    if (!name) {
        return;
    }
    vyn_error_t code = make_typed_entry(return_value, list->connection, name);
    if (code != 0) {
        client_succeeded(code);
    }
}

/* clang-format off */
const zend_function_entry entry_collection_methods[] = {
    VYN_NAME_LIST_METHODS(ZEND_MN(VynEntryCollection_current))
};
/* clang-format on */

} // namespace

ZEND_FUNCTION(name_list_destruct) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = native_of<vyn_name_list_object>(ZEND_THIS);
    if (list->names || list->connection) {
        name_list_release(list);
        list->released = true;
    }
}

ZEND_FUNCTION(name_list_key) {
    VYN_METHOD_ARGS(0, 0);
    vyn_name_list_object *list = name_list_ready(ZEND_THIS);
    if (list && list->cursor < list->name_count) {
        RETURN_LONG(static_cast<zend_long>(list->cursor));
    }
}

ZEND_FUNCTION(name_list_next) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_name_list_object *list = name_list_ready(ZEND_THIS)) {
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

void name_list_free(zend_object *object) {
    name_list_release(native_of<vyn_name_list_object>(object));
    zend_object_std_dtor(object);
}

vyn_name_list_object *name_list_ready(zval *object) {
    vyn_name_list_object *list = native_of<vyn_name_list_object>(object);
    if (list->released) {
        zend_throw_exception_ex(spl_ce_BadFunctionCallException, 0,
                                "%s was destroyed: its names were given back",
                                ZSTR_VAL(Z_OBJCE_P(object)->name));
        return nullptr;
    }
    return list;
}

void make_entry_collection(zval *return_value, vyn_connection *connection, const char *const *names,
                           uint64_t count) {
    object_init_ex(return_value, vyn_entry_collection_ce);
    vyn_name_list_object *list = native_of<vyn_name_list_object>(return_value);
    list->connection = connection_hold(connection);
    list->names = names;
    list->name_count = count;
}

void register_entry_collection_class() {
    vyn_entry_collection_ce = register_native_class<vyn_name_list_object>(
        "VynEntryCollection", entry_collection_methods, name_list_free, nullptr, zend_ce_iterator);
}
