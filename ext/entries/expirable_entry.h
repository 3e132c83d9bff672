/* VynExpirableEntry: an entry that can expire. */
#ifndef VYN_EXPIRABLE_ENTRY_H
#define VYN_EXPIRABLE_ENTRY_H

#include "entry.h"

extern zend_class_entry *vyn_expirable_entry_ce;

void register_expirable_entry_class();

/* Scripts give expiries in seconds, the client takes milliseconds. The
 * seconds must be in range (see optional_expiry). */
inline int64_t expiry_to_ms(zend_long seconds) {
    return static_cast<int64_t>(seconds) * 1000;
}

/* The optional expiry argument n of a method: 0 when left out, otherwise its
 * milliseconds. False after throwing for a value that is not an integer, or
 * whose milliseconds do not fit in 64 bits (a product that wrapped would land
 * at some unrelated time). */
bool optional_expiry(zend_execute_data *execute_data, uint32_t n, int64_t *expiry_ms);

#endif
