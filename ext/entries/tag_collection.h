/* VynTagCollection: iterates the tags of an entry. */
#ifndef VYN_TAG_COLLECTION_H
#define VYN_TAG_COLLECTION_H

#include "name_list.h"

extern zend_class_entry *vyn_tag_collection_ce;

void register_tag_collection_class();

#endif
