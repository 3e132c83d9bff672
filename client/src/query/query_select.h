// SELECT over time-series rows that any engine read.
#ifndef VYN_QUERY_SELECT_H
#define VYN_QUERY_SELECT_H

#include "query_parse.h"
#include "query_result.h"
#include "timeseries.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vyn {

// A table of the statement, in its order there: the name, and its columns
// with (at least) the rows of the statement's range, sorted by time.
struct SelectTable {
    const std::string *alias;
    const TimeSeries *series;
};

// The most points (rows times columns) a result may hold; a query whose
// result would hold more fails with VYN_OUT_OF_BOUNDS before it takes the
// memory. About 800 MB of points.
constexpr uint64_t kResultPointLimit = uint64_t(1) << 25;
uint64_t result_point_limit();
// Tests lower it; 0 sets it back.
void set_result_point_limit(uint64_t points);

// VYN_EMPTY_RANGE for a range that holds no time: refused before any
// table is looked up.
vyn_error_t check_select_range(const SelectStatement &select, std::string &detail);
// What evaluate_select() would refuse before reading a row, found from the
// tables' columns alone.
vyn_error_t check_select(const SelectStatement &select, const std::vector<SelectTable> &tables,
                         std::string &detail);
// Evaluates the statement over the tables and fills `result`.
vyn_error_t evaluate_select(const SelectStatement &select, const std::vector<SelectTable> &tables,
                            std::string &detail, std::unique_ptr<ResultBlock> &result);

} // namespace vyn

#endif
