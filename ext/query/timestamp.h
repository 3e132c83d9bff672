/* VynTimestamp: a point in time as seconds and nanoseconds. */
#ifndef VYN_TIMESTAMP_H
#define VYN_TIMESTAMP_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../frame/object.h"

struct vyn_timestamp_object {
    zval seconds;     /* an integer once constructed */
    zval nanoseconds; /* an integer once constructed */
    zend_object std;
};

extern zend_class_entry *vyn_timestamp_ce;

void register_timestamp_class();

/* A new VynTimestamp holding the two fields, made without __construct. */
void timestamp_from_time_value(zval *return_value, const vyn_time_t *time);

/* The client's record of a VynTimestamp: the slots' payloads as they are, so
 * one never constructed gives (0, 0). Inline: a batch table reads one per
 * row. */
inline vyn_time_t time_value_from_timestamp(zval *value) {
    vyn_timestamp_object *timestamp = native_of<vyn_timestamp_object>(value);
    return vyn_time_t{Z_LVAL(timestamp->seconds), Z_LVAL(timestamp->nanoseconds)};
}

#endif
