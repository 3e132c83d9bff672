/* VynTsBatchTable: rows collected for insertion into time series. */
#ifndef VYN_BATCH_TABLE_H
#define VYN_BATCH_TABLE_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"

struct vyn_ts_table_object {
    vyn_batch_table_t table; /* the client's; given back exactly once */
    vyn_connection *connection;
    bool released; /* __destruct gave the table back */
    zend_object std;
};

extern zend_class_entry *vyn_ts_batch_table_ce;

void register_batch_table_class();

/* Asks the client for a table over the columns and returns it as a
 * VynTsBatchTable, or throws the mapped exception. */
void batch_table_create(zval *return_value, vyn_connection *connection,
                        const vyn_ts_column_t *columns, uint64_t count);

#endif
