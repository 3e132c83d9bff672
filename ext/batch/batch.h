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

/* The strings the records of a run point into, held: one reference each. */
struct vyn_held_strings {
    zend_string **strings;
    uint64_t count;
};

/* Converts the batch's items into client records: *records (request memory,
 * the caller's from now on), their *count, and the strings they point into.
 * Written in place as it goes, so the caller's free step finds whatever was
 * made before a bailout. False after throwing for a batch that has no item
 * array (never constructed, or destroyed). */
bool make_operation_records(zval *batch, vyn_operation_t **records, uint64_t *count,
                            vyn_held_strings *strings);

/* Gives up the strings of a conversion. */
void release_held_strings(vyn_held_strings *strings);

#endif
