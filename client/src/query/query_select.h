// SELECT over time-series rows that any engine read.
#ifndef VYN_QUERY_SELECT_H
#define VYN_QUERY_SELECT_H

#include "query_parse.h"
#include "vyn_api.h"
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
// Evaluates the statement over the tables and fills `result`.
vyn_error_t evaluate_select(const SelectStatement &select, const std::vector<SelectTable> &tables,
                            std::string &detail, std::unique_ptr<ResultBlock> &result);

// ---- aggregates from partials --------------------------------------------
// An engine that keeps a table in pieces can have each piece aggregate its
// own rows (on the node holding it) and merge the partials here.

// One item's aggregate over some rows of one table.
struct Partial {
    uint64_t count = 0; // rows (count(*)), or present cells aggregated
    double dsum = 0;    // sum of a DOUBLE column
    Nanos isum = 0;     // exact sum of an INT64 column
    bool has = false;   // min, max, first, last: a cell was chosen...
    Time time;          // ...of the row at this time
    double d = 0;       // and its value, by the column's type
    int64_t i = 0;
    Time t;
    std::string bytes;
};

// What an item of the selection asks of each table's rows.
struct PartialItem {
    Aggregate function = Aggregate::None; // None: $timestamp or $table
    bool all_rows = false;                // count(*)
    int32_t input_type = VYN_POINT_NONE;
    std::vector<int> columns; // per table: the column's index, or a negative code
};

struct PartialPlan {
    std::vector<PartialItem> items;
    std::vector<std::vector<int>> read; // per table, the columns read (scanned)
};

// The partials of one period of GROUP BY (or of all rows without one).
struct PartialGroup {
    int64_t key = 0; // the period's number: its start over its length (seconds)
    std::vector<Partial> items;
};

// Whether the statement can be answered from partials (an aggregated
// selection without WHERE, grouped by whole seconds or not at all), and
// then what they must hold. Refuses what evaluate_select() would.
vyn_error_t plan_partials(const SelectStatement &select, const std::vector<SelectTable> &tables,
                          bool &possible, PartialPlan &plan, std::string &detail);
// Adds the partial of rows after those `into` covers.
void merge_partial(const PartialItem &item, Partial &into, Partial &&later);
// The result from each table's groups (keys ascending, each once);
// `scanned` is the present cells of the read columns in range.
vyn_error_t evaluate_partials(const SelectStatement &select, const std::vector<SelectTable> &tables,
                              const std::vector<std::vector<PartialGroup>> &groups,
                              uint64_t scanned, std::string &detail,
                              std::unique_ptr<ResultBlock> &result);

} // namespace vyn

#endif
