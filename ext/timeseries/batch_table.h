/* VynTsBatchTable: rows collected for insertion into time series. */
#ifndef VYN_BATCH_TABLE_H
#define VYN_BATCH_TABLE_H

#include "../frame/lease.h"

struct vyn_ts_table_object {
    vyn_lease<vyn_batch_table_t> client_table;
    zend_object std;
};

extern zend_class_entry *vyn_ts_batch_table_ce;

void register_batch_table_class();

/* VynCluster::makeBatchTable: asks the client for a table over the listed
 * column infos and returns it as a VynTsBatchTable, or throws. */
void make_batch_table(zval *return_value, vyn_connection *connection, zval *columns_info);

#endif
