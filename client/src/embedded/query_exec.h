// Running statements of the query language against a cluster.
#ifndef VYN_QUERY_EXEC_H
#define VYN_QUERY_EXEC_H

#include "cluster.h"
#include "query_parse.h"
#include "query_result.h"

#include <memory>
#include <string>
#include <string_view>

namespace vyn {

// Parses and runs one statement: SELECT reads under the cluster's shared
// lock and fills `result`; CREATE, DROP and INSERT write under its
// exclusive lock and leave `result` null. On failure `detail` says why.
vyn_error_t run_query(Cluster &cluster, std::string_view text, std::string &detail,
                      std::unique_ptr<ResultBlock> &result);

} // namespace vyn

#endif
