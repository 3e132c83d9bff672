/* VynTsBatchColumnInfo: a time series and one of its columns. */
#ifndef VYN_COLUMN_INFO_H
#define VYN_COLUMN_INFO_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"

struct vyn_column_info_object {
    zval timeseries; /* a string, one counted reference */
    zval column;     /* a string, one counted reference */
    zend_object std;
};

extern zend_class_entry *vyn_ts_batch_column_info_ce;

void register_column_info_class();

/* VynCluster::makeBatchTable: a batch table over the listed columns. */
void make_batch_table(zval *return_value, vyn_connection *connection, zval *columns_info);

#endif
