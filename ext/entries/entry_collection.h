/* VynEntryCollection: iterates the entries that carry a tag. */
#ifndef VYN_ENTRY_COLLECTION_H
#define VYN_ENTRY_COLLECTION_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"
#include "../frame/method.h"

/* Native block of both collections: the client's name array. */
struct vyn_name_list_object {
    vyn_connection *connection;
    const char *const *names; /* the client's; given back exactly once */
    uint64_t name_count;
    uint64_t cursor;
    bool released; /* __destruct gave the names back */
    zend_object std;
};

extern zend_class_entry *vyn_entry_collection_ce;

void register_entry_collection_class();

/* A new collection that owns the client's name array from now on. */
void make_entry_collection(zval *return_value, vyn_connection *connection, const char *const *names,
                           uint64_t count);

/* Shared by both collections. */
void name_list_free(zend_object *object);
/* The list of a method call, or null after throwing for one released by
 * __destruct. A list made with new is an empty list. */
vyn_name_list_object *name_list_ready(zval *object);
/* The name at the cursor, or null past the end. */
inline const char *name_list_current(const vyn_name_list_object *list) {
    return list->cursor < list->name_count ? list->names[list->cursor] : nullptr;
}

/* The methods both collections share; each class adds its own current(). */
ZEND_FUNCTION(name_list_destruct);
ZEND_FUNCTION(name_list_key);
ZEND_FUNCTION(name_list_next);
ZEND_FUNCTION(name_list_rewind);
ZEND_FUNCTION(name_list_valid);

/* Method table of a collection class with the given current(). */
#define VYN_NAME_LIST_METHODS(current_handler)                                                     \
    VYN_FE_METHOD(__destruct, ZEND_FN(name_list_destruct), name_list_arginfo_none,                 \
                  ZEND_ACC_PUBLIC)                                                                 \
    VYN_FE_METHOD(current, current_handler, name_list_arginfo_mixed, ZEND_ACC_PUBLIC)              \
    ZEND_FENTRY(key, ZEND_FN(name_list_key), name_list_arginfo_mixed, ZEND_ACC_PUBLIC)             \
    ZEND_FENTRY(next, ZEND_FN(name_list_next), name_list_arginfo_void, ZEND_ACC_PUBLIC)            \
    ZEND_FENTRY(rewind, ZEND_FN(name_list_rewind), name_list_arginfo_void, ZEND_ACC_PUBLIC)        \
    ZEND_FENTRY(valid, ZEND_FN(name_list_valid), name_list_arginfo_bool, ZEND_ACC_PUBLIC)          \
    PHP_FE_END

/* Iterator declares return types from 8.1 on; repeating them keeps loading
 * free of deprecation notices. */
ZEND_BEGIN_ARG_INFO_EX(name_list_arginfo_none, 0, 0, 0)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(name_list_arginfo_mixed, 0, IS_MIXED, 0)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(name_list_arginfo_void, 0, IS_VOID, 0)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(name_list_arginfo_bool, 0, _IS_BOOL, 0)
ZEND_END_ARG_INFO()

#endif
