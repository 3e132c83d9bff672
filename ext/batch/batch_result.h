/* VynBatchResult: the read-only results of a batch run. */
#ifndef VYN_BATCH_RESULT_H
#define VYN_BATCH_RESULT_H

#include "batch.h"
#include "../cluster/connection.h"

struct vyn_batch_result_object {
    vyn_connection *connection;
    /* The records of the run and the batch strings they point into; the
     * result holds both until it is destroyed. */
    vyn_operation_records run;
    bool released; /* __destruct gave the records back */
    zend_object std;
};

extern zend_class_entry *vyn_batch_result_ce;

void register_batch_result_class();

/* VynCluster::runBatch: converts, runs and wraps the batch. */
void run_batch(zval *return_value, vyn_connection *connection, zval *batch);

#endif
