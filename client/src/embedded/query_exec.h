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

// The current time as the literal `now` reads it.
Time time_now();

// What SELECT (query_select.cpp) and the writes (query_write.cpp) share.

// Column indexes of a table beside its own (0 and up).
constexpr int kMissing = -1; // the table has no column of that name
constexpr int kTimestampColumn = -2;
constexpr int kTableColumn = -3;

// Whether a literal may stand for a value of the column type: in WHERE
// numbers compare across DOUBLE and INT64; stored INT64 values must be
// integers.
bool literal_fits(int32_t type, const Literal &value, bool stored);
// VYN_TYPE_MISMATCH, with `detail` naming the column and the value.
vyn_error_t mismatch(std::string &detail, const std::string &column, int32_t type,
                     const Literal &value);
// A missing table is named with its place in the statement.
vyn_error_t at_position(vyn_error_t code, const ColumnRef &table, std::string &detail);

} // namespace vyn

#endif
