/* VynBlob: an entry holding bytes. */
#ifndef VYN_BLOB_H
#define VYN_BLOB_H

#include "../entries/expirable_entry.h"

extern zend_class_entry *vyn_blob_ce;

void register_blob_class();

#endif
