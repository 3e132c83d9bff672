/* VynEntryCollection: iterates the entries that carry a tag. */
#ifndef VYN_ENTRY_COLLECTION_H
#define VYN_ENTRY_COLLECTION_H

#include "name_list.h"

extern zend_class_entry *vyn_entry_collection_ce;

void register_entry_collection_class();

#endif
