/* VynEntry: a named entry of the cluster; base of the entry classes. */
#ifndef VYN_ENTRY_H
#define VYN_ENTRY_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"

/* Native block of VynEntry and of every class derived from it. */
struct vyn_entry_object {
    vyn_connection *connection; /* held; null for an object made with new */
    zval alias;                 /* a string, one counted reference */
    zend_object std;
};

extern zend_class_entry *vyn_entry_ce;

void register_entry_class();

/* Fills a new entry-family object: holds the connection and one reference to
 * the alias string. */
void entry_init(zval *object, vyn_connection *connection, zval *alias);

/* The native block of an entry that can reach the client; otherwise (an
 * object made with new or by reflection) throws BadFunctionCallException and
 * returns null. */
vyn_entry_object *entry_ready(zval *object);

inline const char *entry_alias(const vyn_entry_object *entry) {
    return Z_STRVAL(entry->alias);
}

/* Text of an argument that names an entry of a class (a string, or an object
 * of the class); throws InvalidArgumentException with `message` and returns
 * null for anything else, and for a string that is not a whole text. */
const char *entry_name_argument(zval *value, zend_class_entry *ce, const char *argument,
                                const char *message);

/* A client call on the link between an entry and a tag: handle, entry text,
 * tag text. */
using tag_link_call = vyn_error_t (*)(vyn_handle_t, const char *, const char *);

/* What the method's own object is in the link; the argument names the other
 * side (an object of its class, or a string). */
enum class link_side { entry, tag };

/* attachTag, hasTag, detachTag and their VynTag mirrors: resolves the one
 * argument, makes the call with the entry text first, and answers true,
 * false for `answer`, or the mapped exception. */
void tag_link_method(zend_execute_data *execute_data, zval *return_value, link_side self_is,
                     tag_link_call call, vyn_error_t answer);

/* A client call that hands out the names linked to an entry: handle, entry
 * text, the array and its length. */
using entry_names_call = vyn_error_t (*)(vyn_handle_t, const char *, const char *const **,
                                         uint64_t *);

/* getTags and VynTag::getEntries: makes the call and answers a collection
 * of list_ce that owns the array, or the mapped exception. */
void entry_names_method(zend_execute_data *execute_data, zval *return_value, entry_names_call call,
                        zend_class_entry *list_ce);

#endif
