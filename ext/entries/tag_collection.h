/* VynTagCollection: iterates the tags of an entry. */
#ifndef VYN_TAG_COLLECTION_H
#define VYN_TAG_COLLECTION_H

#include "entry_collection.h"

extern zend_class_entry *vyn_tag_collection_ce;

void register_tag_collection_class();

/* A new collection that owns the client's name array from now on. */
void make_tag_collection(zval *return_value, vyn_connection *connection, const char *const *names,
                         uint64_t count);

#endif
