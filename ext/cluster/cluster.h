/* VynCluster: a connection to a cluster, and the factory of everything else. */
#ifndef VYN_CLUSTER_H
#define VYN_CLUSTER_H

#include "connection.h"

struct vyn_cluster_object {
    vyn_connection *connection; /* null until connected, and after __destruct */
    zend_object std;
};

extern zend_class_entry *vyn_cluster_ce;

void register_cluster_class();

/* The cluster's connection, or null after throwing BadFunctionCallException
 * when it has none. */
vyn_connection *cluster_connection(zval *cluster);

#endif
