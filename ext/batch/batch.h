/* VynBatch: blob operations collected for one client call. */
#ifndef VYN_BATCH_H
#define VYN_BATCH_H

#include "../frame/compat.h"
#include "../frame/client.h"

struct vyn_batch_item_object;

struct vyn_batch_object {
    vyn_batch_item_object *items; /* null until __construct, and after __destruct */
    uint64_t item_count;
    uint64_t capacity;
    zend_object std;
};

extern zend_class_entry *vyn_batch_ce;

void register_batch_class();

#endif
