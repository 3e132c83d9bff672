/* VynEntryCollection: iterates the entries that carry a tag. */
#ifndef VYN_ENTRY_COLLECTION_H
#define VYN_ENTRY_COLLECTION_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"

/* Native block of both collections: the client's name array. */
struct vyn_name_list_object {
    vyn_connection *connection;
    const char *const *names; /* the client's; given back exactly once */
    uint64_t name_count;
    uint64_t cursor;
    zend_object std;
};

extern zend_class_entry *vyn_entry_collection_ce;

void register_entry_collection_class();

#endif
