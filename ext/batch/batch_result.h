/* VynBatchResult: the read-only results of a batch run. */
#ifndef VYN_BATCH_RESULT_H
#define VYN_BATCH_RESULT_H

#include "batch.h"
#include "../frame/lease.h"

/* The records of the run (the extension's memory; the client gives back what
 * it handed out in them) and the batch strings they point into. */
struct vyn_batch_result_object {
    vyn_lease<vyn_operation_t *> records;
    uint64_t count;
    vyn_held_strings strings;
    zend_object std;
};

extern zend_class_entry *vyn_batch_result_ce;

void register_batch_result_class();

/* VynCluster::runBatch: converts, runs and wraps the batch. */
void run_batch(zval *return_value, vyn_connection *connection, zval *batch);

#endif
