/* VynBatch: blob operations collected for one client call. */
#ifndef VYN_BATCH_H
#define VYN_BATCH_H

#include "../frame/compat.h"
#include "../frame/client.h"

/* One appended operation; every string is held with one counted reference. */
struct vyn_batch_item {
    int32_t kind;
    zval alias;
    zval content;   /* null for a get */
    zval comparand; /* null but for a compare-and-swap */
    int64_t expiry_ms;
};

struct vyn_batch_object {
    vyn_batch_item *items; /* null until __construct, and after __destruct */
    uint64_t item_count;
    uint64_t capacity;
    zend_object std;
};

extern zend_class_entry *vyn_batch_ce;

void register_batch_class();

/* The records of a run, and the strings they point into. */
struct vyn_operation_records {
    vyn_operation_t *records;
    uint64_t count;
    zend_string **strings; /* held: one reference each */
    uint64_t string_count;
};

/* Converts the batch's items into client records (request memory, the
 * caller's from now on). False after throwing for a batch that has no item
 * array (never constructed, or destroyed). */
bool make_operation_records(zval *batch, vyn_operation_records *out);

/* Gives up the strings of a conversion. */
void release_operation_strings(vyn_operation_records *records);

#endif
