/* VynExpirableEntry: an entry that can expire. */
#ifndef VYN_EXPIRABLE_ENTRY_H
#define VYN_EXPIRABLE_ENTRY_H

#include "entry.h"

extern zend_class_entry *vyn_expirable_entry_ce;

void register_expirable_entry_class();

#endif
