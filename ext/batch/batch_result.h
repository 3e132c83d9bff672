/* VynBatchResult: the read-only results of a batch run. */
#ifndef VYN_BATCH_RESULT_H
#define VYN_BATCH_RESULT_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"

struct vyn_batch_result_object {
    vyn_connection *connection;
    vyn_operation_t *records;
    uint64_t record_count;
    zend_object std;
};

extern zend_class_entry *vyn_batch_result_ce;

void register_batch_result_class();

#endif
