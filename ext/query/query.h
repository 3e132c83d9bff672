/* VynQuery: the result table of a query, converted once. */
#ifndef VYN_QUERY_H
#define VYN_QUERY_H

#include "../frame/lease.h"

/* The arrays hold copies of the result, so they stay readable after
 * __destruct has given the result back. */
struct vyn_query_object {
    vyn_lease<vyn_query_result_t *> result;
    zval names_array;
    zval rows_array;
    zval scanned_count;
    zend_object std;
};

extern zend_class_entry *vyn_query_ce;

void register_query_class();

/* VynCluster::makeQuery: runs the text and converts the whole result. */
void run_query(zval *return_value, vyn_connection *connection, const char *text);

#endif
