/* VynTag: a tag, itself an entry; attaches, detaches and lists entries. */
#ifndef VYN_TAG_H
#define VYN_TAG_H

#include "entry.h"

extern zend_class_entry *vyn_tag_ce;

void register_tag_class();

/* A new VynTag over the connection and alias, without asking the client. */
void make_tag(zval *return_value, vyn_connection *connection, zval *alias);

#endif
