/* VynTag: a tag, itself an entry. */
#ifndef VYN_TAG_H
#define VYN_TAG_H

#include "entry.h"

extern zend_class_entry *vyn_tag_ce;

void register_tag_class();

#endif
