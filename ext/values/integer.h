/* VynInteger: an entry holding a signed 64-bit integer. */
#ifndef VYN_INTEGER_H
#define VYN_INTEGER_H

#include "../entries/expirable_entry.h"

extern zend_class_entry *vyn_integer_ce;

void register_integer_class();

#endif
