// What every engine checks and lays out the same way when it runs a
// statement: the fit of values to columns, the rows of an INSERT, the rows
// a batch table gives each of its tables, and the wording of refusals.
#ifndef VYN_QUERY_CHECKS_H
#define VYN_QUERY_CHECKS_H

#include "engine.h"
#include "query_parse.h"
#include "timeseries.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vyn {

// The current time as the literal `now` reads it.
Time time_now();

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
// VYN_EMPTY_ALIAS for a table named "".
vyn_error_t check_table_name(const ColumnRef &table, std::string &detail);

// Checks an INSERT against the table's columns and lays its rows out for
// them (in the statement's order).
vyn_error_t statement_rows(const InsertStatement &insert, const std::vector<ColumnDef> &columns,
                           Rows &rows, std::string &detail);

// Where each batch-table column goes in its table now: the tables may
// have been dropped and made again since the batch table was, so columns
// are found by name each time, and must still have their type.
vyn_error_t batch_targets(const std::vector<SeriesColumn> &columns,
                          const std::vector<const std::vector<ColumnDef> *> &tables,
                          std::vector<int> &targets, std::string &detail);
// The rows of a batch for table `slot`: those setting at least one of its
// cells, the table's other columns absent. The batch's cells of that table
// may be moved from. False when no row sets a cell of it.
bool batch_rows_of_table(const std::vector<SeriesColumn> &columns, const std::vector<int> &targets,
                         std::size_t slot, const std::vector<ColumnDef> &defs, SeriesRows &rows,
                         Rows &out);

} // namespace vyn

#endif
