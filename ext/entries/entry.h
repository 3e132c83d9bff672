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

/* Free step of every entry object. */
void entry_free(zend_object *object);

#endif
