/* VynTsBatchColumnInfo: a time series and one of its columns. */
#ifndef VYN_COLUMN_INFO_H
#define VYN_COLUMN_INFO_H

#include "../frame/compat.h"
#include "../frame/client.h"

struct vyn_column_info_object {
    zval timeseries; /* a string, one counted reference */
    zval column;     /* a string, one counted reference */
    zend_object std;
};

extern zend_class_entry *vyn_ts_batch_column_info_ce;

void register_column_info_class();

/* Fills one client record per element of the list, in iteration order;
 * the records point into the column infos. False after throwing for an
 * element that is not a constructed column info. */
bool fill_column_records(HashTable *list, vyn_ts_column_t *records);

#endif
