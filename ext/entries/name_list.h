/* The base both collections share: a lease on the client's name array and a
 * cursor over it. Each collection class adds its own current(). */
#ifndef VYN_NAME_LIST_H
#define VYN_NAME_LIST_H

#include "../frame/lease.h"
#include "../frame/method.h"

struct vyn_name_list_object {
    vyn_lease<const char *const *> names;
    uint64_t name_count;
    uint64_t cursor;
    zend_object std;
};

/* A new collection of the class that owns the client's name array from now
 * on. */
void name_list_init(zval *return_value, zend_class_entry *ce, vyn_connection *connection,
                    const char *const *names, uint64_t count);

void name_list_free(zend_object *object);
/* The list of a method call, or null after throwing for one released by
 * __destruct. A list made with new is an empty list. */
vyn_name_list_object *name_list_ready(zval *object);
/* The name at the cursor, or null past the end. */
inline const char *name_list_current(const vyn_name_list_object *list) {
    return list->cursor < list->name_count ? list->names.held[list->cursor] : nullptr;
}

ZEND_FUNCTION(name_list_destruct);
ZEND_FUNCTION(name_list_key);
ZEND_FUNCTION(name_list_next);
ZEND_FUNCTION(name_list_rewind);
ZEND_FUNCTION(name_list_valid);

/* Method table of a collection class, which defines its current(). */
#define VYN_NAME_LIST_METHODS(class_name)                                                          \
    VYN_FE_METHOD(class_name, __destruct, ZEND_FN(name_list_destruct))                             \
    VYN_ME(class_name, current)                                                                    \
    VYN_FE_LOCAL(class_name, key, ZEND_FN(name_list_key))                                          \
    VYN_FE_LOCAL(class_name, next, ZEND_FN(name_list_next))                                        \
    VYN_FE_LOCAL(class_name, rewind, ZEND_FN(name_list_rewind))                                    \
    VYN_FE_LOCAL(class_name, valid, ZEND_FN(name_list_valid))                                      \
    PHP_FE_END

#endif
