/* VynTimestamp: seconds and nanoseconds. */
#ifndef VYN_TIMESTAMP_H
#define VYN_TIMESTAMP_H

#include "../frame/compat.h"
#include "../frame/client.h"

struct vyn_timestamp_object {
    zval seconds;
    zval nanoseconds;
    zend_object std;
};

extern zend_class_entry *vyn_timestamp_ce;

void register_timestamp_class();

#endif
