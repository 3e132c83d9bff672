// SELECT against a cluster's time series.
#ifndef VYN_QUERY_SELECT_H
#define VYN_QUERY_SELECT_H

#include "cluster.h"
#include "query_parse.h"
#include "query_result.h"

#include <memory>
#include <string>

namespace vyn {

// Reads under the cluster's shared lock and fills `result`.
vyn_error_t run_select(Cluster &cluster, const SelectStatement &select, std::string &detail,
                       std::unique_ptr<ResultBlock> &result);

} // namespace vyn

#endif
