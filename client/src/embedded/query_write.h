// The statements that change a cluster's time series.
#ifndef VYN_QUERY_WRITE_H
#define VYN_QUERY_WRITE_H

#include "cluster.h"
#include "query_parse.h"

#include <string>

namespace vyn {

vyn_error_t run_create(Cluster &cluster, const CreateStatement &create, std::string &detail);
vyn_error_t run_drop(Cluster &cluster, const DropStatement &drop, std::string &detail);
vyn_error_t run_insert(Cluster &cluster, const InsertStatement &insert, std::string &detail);

} // namespace vyn

#endif
