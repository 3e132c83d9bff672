/* VynTsBatchTable: rows collected for insertion into time series. */
#ifndef VYN_BATCH_TABLE_H
#define VYN_BATCH_TABLE_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"

struct vyn_ts_table_object {
    vyn_batch_table_t table; /* the client's; given back exactly once */
    vyn_connection *connection;
    zend_object std;
};

extern zend_class_entry *vyn_ts_batch_table_ce;

void register_batch_table_class();

#endif
