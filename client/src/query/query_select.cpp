// SELECT over the rows an engine read: every engine evaluates here, so
// results and refusals are the same on each.
#include "query_select.h"
#include "query_checks.h"
#include "query_parse.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <set>

namespace vyn {

namespace {

// Marks times that are not real ones: with 0 nanoseconds it is a period start clamped to the
// earliest time, and in both parts it is the absent timestamp that cell_null() also writes.
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();

// Atomic because the limit can be set while queries on other threads read it. Relaxed order is
// enough, as no other data is published through it.
std::atomic<uint64_t> point_limit{kResultPointLimit};

using Table = SelectTable;

// Real columns give an index from 0 up, the two built-in names give negative codes. The value for
// a name the table lacks has to equal kMissing, since present() takes any other negative index as
// a value that is there.
int column_index(const Table &table, const std::string &name) {
    if (name == "$timestamp") {
        return kTimestampColumn;
    }
    if (name == "$table") {
        return kTableColumn;
    }
    return table.series->find(name);
}

// The type a column has in every table naming it.
vyn_error_t column_type(const std::vector<Table> &tables, const ColumnRef &ref, int32_t &type,
                        std::string &detail) {
    if (ref.name == "$timestamp") {
        type = VYN_POINT_TIMESTAMP;
        return VYN_SUCCESS;
    }
    if (ref.name == "$table") {
        type = VYN_POINT_STRING;
        return VYN_SUCCESS;
    }
    // The table that settled the type; until it is set, type must not be compared. With a DOUBLE
    // column in table a, none in b and INT64 in c, b is skipped and c is refused with a message
    // naming a and c.
    const Table *first = nullptr;
    for (const Table &table : tables) {
        int index = table.series->find(ref.name);
        if (index < 0) {
            continue;
        }
        int32_t own = table.series->columns[index].type;
        if (first != nullptr && own != type) {
            detail = "column " + quote_text(ref.name) + " is " + type_name(type) + " in table " +
                     quote_text(*first->alias) + " and " + type_name(own) + " in table " +
                     quote_text(*table.alias);
            return VYN_TYPE_MISMATCH;
        }
        type = own;
        if (first == nullptr) {
            first = &table;
        }
    }
    // A column missing from some tables is accepted and reads as absent there; missing from all of
    // them, it is an error.
    if (first == nullptr) {
        detail = "column " + quote_text(ref.name) + " at position " + std::to_string(ref.position) +
                 " is in none of the tables";
        return VYN_UNKNOWN_COLUMN;
    }
    return VYN_SUCCESS;
}

// Every row has a timestamp and a table name, so among the negative indexes kMissing alone means
// absent. Callers test this before they index rows.columns, which has no entry for a negative
// index.
bool present(const Table &table, int column, std::size_t row) {
    if (column >= 0) {
        return table.series->rows.columns[column].present[row] != 0;
    }
    return column != kMissing;
}

// ---- WHERE ----------------------------------------------------------------

enum Truth { False, True, Unknown };

// A condition bound to the tables: column indexes per table.
struct Pred {
    Condition::Kind kind = Condition::Compare;
    Condition::Op op = Condition::Eq;
    int32_t type = VYN_POINT_DOUBLE;
    // Filled for comparisons and null tests; And, Or and Not leave it empty, and collect_columns()
    // relies on that.
    std::vector<int> columns; // one per table
    // Points into the statement's own condition, so the statement has to outlive the Pred.
    const Literal *value = nullptr;
    std::unique_ptr<Pred> left, right;
};

// Walks the condition tree and builds a Pred of the same shape, stopping at the first refusal.
// Names and types are settled here once, so evaluate() can run per row without lookups or errors.
vyn_error_t bind(const Condition &cond, const std::vector<Table> &tables,
                 std::unique_ptr<Pred> &out, std::string &detail) {
    out = std::make_unique<Pred>();
    out->kind = cond.kind;
    out->op = cond.op;
    switch (cond.kind) {
    case Condition::And:
    case Condition::Or:
        // The declaration doubles as the test: any code other than zero is a refusal and is passed
        // up with detail already filled.
        if (vyn_error_t refused = bind(*cond.left, tables, out->left, detail)) {
            return refused;
        }
        return bind(*cond.right, tables, out->right, detail);
    case Condition::Not:
        return bind(*cond.left, tables, out->left, detail);
    default:
        break;
    }
    if (vyn_error_t refused = column_type(tables, cond.column, out->type, detail)) {
        return refused;
    }
    // IS NULL and IS NOT NULL carry no literal, so they accept a column of any type and leave
    // value null.
    if (cond.kind == Condition::Compare) {
        if (!literal_fits(out->type, cond.value, false)) {
            return mismatch(detail, cond.column.name, out->type, cond.value);
        }
        out->value = &cond.value;
    }
    for (const Table &table : tables) {
        out->columns.push_back(column_index(table, cond.column.name));
    }
    return VYN_SUCCESS;
}

// Gt and Ge swap the operands, so T needs no more than ==, !=, < and <=. A NaN makes every
// comparison false except Ne.
template <typename T> bool holds(Condition::Op op, const T &a, const T &b) {
    switch (op) {
    case Condition::Eq:
        return a == b;
    case Condition::Ne:
        return a != b;
    case Condition::Lt:
        return a < b;
    case Condition::Le:
        return a <= b;
    case Condition::Gt:
        return b < a;
    default:
        return b <= a;
    }
}

// The cell has to be present: evaluate() checks that first. pred.type selects which vector of
// Cells is read, and bind() has already made sure the literal suits it.
bool compare(const Pred &pred, const Table &table, int column, std::size_t row) {
    const Literal &value = *pred.value;
    if (column == kTimestampColumn) {
        return holds(pred.op, table.series->rows.times[row], value.t);
    }
    if (column == kTableColumn) {
        // Views compare the full length byte by byte, so an embedded NUL does not end the
        // comparison and no string is copied.
        return holds(pred.op, std::string_view(*table.alias), std::string_view(value.bytes));
    }
    const Cells &cells = table.series->rows.columns[column];
    switch (pred.type) {
    case VYN_POINT_DOUBLE:
        return holds(pred.op, cells.d[row],
                     value.kind == Literal::Int ? static_cast<double>(value.i) : value.d);
    case VYN_POINT_INT64:
        if (value.kind == Literal::Int) {
            return holds(pred.op, cells.i[row], value.i);
        }
        // Comparing as double could merge neighbours: 9007199254740993 would round to
        // 9007199254740992 and equal that literal. Where long double has a 64-bit mantissa, both
        // sides stay exact.
        return holds(pred.op, static_cast<long double>(cells.i[row]),
                     static_cast<long double>(value.d));
    case VYN_POINT_TIMESTAMP:
        return holds(pred.op, cells.t[row], value.t);
    default:
        return holds(pred.op, std::string_view(cells.bytes[row]), std::string_view(value.bytes));
    }
}

// Three-valued: a comparison with an absent cell is unknown, and a row is
// kept only when its condition is true.
Truth evaluate(const Pred &pred, const Table &table, std::size_t t, std::size_t row) {
    switch (pred.kind) {
    case Condition::And: {
        Truth a = evaluate(*pred.left, table, t, row);
        // A false side settles AND even if the other is unknown, so the right side is not
        // evaluated. True AND unknown stays unknown.
        if (a == False) {
            return False;
        }
        Truth b = evaluate(*pred.right, table, t, row);
        return b == False ? False : (a == True && b == True ? True : Unknown);
    }
    case Condition::Or: {
        Truth a = evaluate(*pred.left, table, t, row);
        // The mirror of AND: one true side settles it, false OR unknown stays unknown.
        if (a == True) {
            return True;
        }
        Truth b = evaluate(*pred.right, table, t, row);
        return b == True ? True : (a == False && b == False ? False : Unknown);
    }
    case Condition::Not: {
        Truth a = evaluate(*pred.left, table, t, row);
        // Unknown survives negation. A row whose c is absent is therefore kept neither by c = 1
        // nor by NOT c = 1.
        return a == Unknown ? Unknown : (a == True ? False : True);
    }
    case Condition::IsNull:
        return present(table, pred.columns[t], row) ? False : True;
    case Condition::IsNotNull:
        return present(table, pred.columns[t], row) ? True : False;
    default:
        if (!present(table, pred.columns[t], row)) {
            return Unknown;
        }
        return compare(pred, table, pred.columns[t], row) ? True : False;
    }
}

// Adds the stored columns the condition reads in table t. The set lets a column that is both
// selected and tested count once, and the built-in columns are left out because they have no
// cells.
void collect_columns(const Pred &pred, std::size_t t, std::set<int> &columns) {
    if (pred.left) {
        collect_columns(*pred.left, t, columns);
    }
    if (pred.right) {
        collect_columns(*pred.right, t, columns);
    }
    if (!pred.columns.empty() && pred.columns[t] >= 0) {
        columns.insert(pred.columns[t]);
    }
}

// ---- SELECT -----------------------------------------------------------------

struct OutColumn {
    Aggregate function = Aggregate::None;
    bool all_rows = false; // count(*)
    std::string column;
    // Stays VYN_POINT_NONE for count(*), which reads no column.
    int32_t input_type = VYN_POINT_NONE;
    // Differs from input_type for count, which gives VYN_POINT_COUNT, and for avg, which gives a
    // DOUBLE even over INT64.
    int32_t type = VYN_POINT_NONE; // of the result
    std::string name;
    std::vector<int> columns; // index per table
};

// Writes one cell of a row. The built-in columns are handled first because they have no entry in
// rows.columns, and the presence test comes before the lookup because the index may be kMissing.
void emit(ResultBuilder &out, const Table &table, int column, int32_t type, std::size_t row) {
    if (column == kTimestampColumn) {
        return out.cell_time(table.series->rows.times[row]);
    }
    if (column == kTableColumn) {
        return out.cell_bytes(VYN_POINT_STRING, table.alias->data(), table.alias->size());
    }
    if (!present(table, column, row)) {
        // Uses the type the other tables gave the column, so a table without it still yields an
        // absent cell of the right type.
        return out.cell_null(type);
    }
    const Cells &cells = table.series->rows.columns[column];
    switch (type) {
    case VYN_POINT_DOUBLE:
        return out.cell_double(cells.d[row]);
    case VYN_POINT_INT64:
        return out.cell_int(cells.i[row]);
    case VYN_POINT_TIMESTAMP:
        return out.cell_time(cells.t[row]);
    default:
        return out.cell_bytes(type, cells.bytes[row].data(), cells.bytes[row].size());
    }
}

bool less(const Table &table, int column, int32_t type, std::size_t a, std::size_t b) {
    if (column == kTimestampColumn) {
        return table.series->rows.times[a] < table.series->rows.times[b];
    }
    // The table name is the same on every row of a table, so no row is less than another and min
    // and max keep the first one.
    if (column == kTableColumn) {
        return false;
    }
    const Cells &cells = table.series->rows.columns[column];
    switch (type) {
    case VYN_POINT_DOUBLE:
        return cells.d[a] < cells.d[b];
    case VYN_POINT_INT64:
        return cells.i[a] < cells.i[b];
    case VYN_POINT_TIMESTAMP:
        return cells.t[a] < cells.t[b];
    default:
        return cells.bytes[a] < cells.bytes[b];
    }
}

// The running state of one output column over one output row. Sums and counts hold values, while
// min, max, first and last hold just a row number that emit() later turns into a cell.
struct Accumulator {
    // Rows for count(*), present cells for count, sum and avg.
    uint64_t count = 0;
    double dsum = 0;
    // The INT64 total for avg, kept apart from isum so that an average does not fail where the
    // integer sum would overflow.
    long double lsum = 0;
    int64_t isum = 0;
    bool overflow = false;
    bool has = false;
    // Meaningful once has is set; 0 is also a valid row.
    std::size_t row = 0;
};

void accumulate(const OutColumn &out, Accumulator &acc, const Table &table, int column,
                std::size_t row) {
    // Has to come before the presence test: the column of count(*) is kMissing, so every row would
    // otherwise be skipped.
    if (out.all_rows) {
        ++acc.count;
        return;
    }
    if (!present(table, column, row)) {
        return;
    }
    const bool is_double = out.input_type == VYN_POINT_DOUBLE && column >= 0;
    // Null for the built-in columns. Sum and avg may still dereference it, because plan_columns()
    // refuses them for anything but DOUBLE and INT64 columns.
    const Cells *cells = column >= 0 ? &table.series->rows.columns[column] : nullptr;
    switch (out.function) {
    case Aggregate::Count:
        ++acc.count;
        break;
    case Aggregate::Sum:
    case Aggregate::Avg:
        ++acc.count;
        if (is_double) {
            acc.dsum += cells->d[row];
        } else if (out.function == Aggregate::Avg) {
            acc.lsum += cells->i[row];
        } else if (!acc.overflow) {
            // The flag sticks: after an overflow nothing more is added, and flush() refuses the
            // query when the row is due.
            acc.overflow = __builtin_add_overflow(acc.isum, cells->i[row], &acc.isum);
        }
        break;
    case Aggregate::Min:
    case Aggregate::Max:
        // NaN orders with nothing: it never becomes the minimum or maximum.
        if (is_double && std::isnan(cells->d[row])) {
            break;
        }
        // The comparison is strict both ways, so ties keep the earlier row: the minimum of 5, 3, 3
        // is the second row.
        if (!acc.has ||
            (out.function == Aggregate::Min ? less(table, column, out.input_type, row, acc.row)
                                            : less(table, column, out.input_type, acc.row, row))) {
            acc.row = row;
            acc.has = true;
        }
        break;
    case Aggregate::First:
        if (!acc.has) {
            acc.row = row;
            acc.has = true;
        }
        break;
    // A plain $timestamp or $table beside aggregates lands here too; emit_aggregate() ignores the
    // row noted for it.
    default: // Last
        acc.row = row;
        acc.has = true;
        break;
    }
}

// Turns the state of one output row into a cell. A plain column beside aggregates can be $table or
// $timestamp alone, and the latter shows the start of the period, not the time of a row.
void emit_aggregate(ResultBuilder &out, const OutColumn &column, const Accumulator &acc,
                    const Table &table, int index, const Time &bucket) {
    switch (column.function) {
    case Aggregate::None:
        if (index == kTableColumn) {
            return out.cell_bytes(VYN_POINT_STRING, table.alias->data(), table.alias->size());
        }
        return out.cell_time(bucket);
    case Aggregate::Count:
        return out.cell_count(acc.count);
    case Aggregate::Sum:
        // With no present cell a sum is absent rather than 0, while count over the same rows gives
        // 0.
        if (acc.count == 0) {
            return out.cell_null(column.type);
        }
        return column.type == VYN_POINT_DOUBLE ? out.cell_double(acc.dsum) : out.cell_int(acc.isum);
    case Aggregate::Avg:
        if (acc.count == 0) {
            return out.cell_null(VYN_POINT_DOUBLE);
        }
        return out.cell_double(column.input_type == VYN_POINT_DOUBLE
                                   ? acc.dsum / static_cast<double>(acc.count)
                                   : static_cast<double>(acc.lsum / acc.count));
    default:
        if (!acc.has) {
            return out.cell_null(column.type);
        }
        // Reads the value from the chosen row, so $timestamp and byte columns work here without a
        // case of their own.
        return emit(out, table, index, column.type, acc.row);
    }
}

const char *function_name(Aggregate function) {
    switch (function) {
    case Aggregate::Count:
        return "count";
    case Aggregate::Sum:
        return "sum";
    case Aggregate::Min:
        return "min";
    case Aggregate::Max:
        return "max";
    case Aggregate::Avg:
        return "avg";
    case Aggregate::First:
        return "first";
    default:
        return "last";
    }
}

OutColumn plain_column(const std::string &name, int32_t type) {
    OutColumn column;
    column.column = name;
    column.name = name;
    column.input_type = type;
    column.type = type;
    return column;
}

// Builds the output columns in result order, checks their types and the mix of plain and aggregate
// items, and only then resolves the index of each column in each table.
vyn_error_t plan_columns(const SelectStatement &select, const std::vector<Table> &tables,
                         std::vector<OutColumn> &columns, bool &aggregated, std::string &detail) {
    aggregated = false;
    if (select.star) {
        columns.push_back(plain_column("$timestamp", VYN_POINT_TIMESTAMP));
        columns.push_back(plain_column("$table", VYN_POINT_STRING));
        // The union of the tables' columns, in order of first appearance.
        for (const Table &table : tables) {
            for (const ColumnDef &def : table.series->columns) {
                bool seen = false;
                for (const OutColumn &column : columns) {
                    seen = seen || column.column == def.name;
                }
                if (!seen) {
                    int32_t type = def.type;
                    // The lookup cannot fail to find the name, as this table has it. It is made to
                    // refuse tables that disagree on the type. The position is 0 because a star
                    // names no column in the text.
                    if (vyn_error_t refused =
                            column_type(tables, ColumnRef{def.name, 0}, type, detail)) {
                        return refused;
                    }
                    columns.push_back(plain_column(def.name, type));
                }
            }
        }
    }
    for (const SelectItem &item : select.items) {
        OutColumn column;
        column.function = item.function;
        column.all_rows = item.all_rows;
        column.column = item.column.name;
        column.name = item.name;
        aggregated = aggregated || item.function != Aggregate::None;
        if (!item.all_rows) {
            if (vyn_error_t refused = column_type(tables, item.column, column.input_type, detail)) {
                return refused;
            }
        }
        // Min, max, first and last keep the type of their input; the cases below change it for
        // count and avg.
        column.type = column.input_type;
        if (item.function == Aggregate::Count) {
            column.type = VYN_POINT_COUNT;
        } else if (item.function == Aggregate::Sum || item.function == Aggregate::Avg) {
            if (column.input_type != VYN_POINT_DOUBLE && column.input_type != VYN_POINT_INT64) {
                detail = std::string(function_name(item.function)) +
                         " needs a DOUBLE or INT64 column, " + quote_text(column.column) +
                         " at position " + std::to_string(item.column.position) + " is " +
                         type_name(column.input_type);
                return VYN_TYPE_MISMATCH;
            }
            if (item.function == Aggregate::Avg) {
                column.type = VYN_POINT_DOUBLE;
            }
        }
        columns.push_back(std::move(column));
    }
    if (aggregated) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const OutColumn &column = columns[k];
            // An output row stands for many input rows, so a plain column must have one value for
            // all of them. The period start and the table name do.
            if (column.function == Aggregate::None && column.column != "$timestamp" &&
                column.column != "$table") {
                detail = "column " + quote_text(column.column) + " at position " +
                         std::to_string(select.items[k].position) +
                         " needs an aggregate function beside the others";
                return VYN_INVALID_QUERY;
            }
        }
    } else if (select.group_nanos != 0) {
        detail = "GROUP BY at position " + std::to_string(select.group_position) +
                 " needs aggregate functions in the selection";
        return VYN_INVALID_QUERY;
    }
    for (OutColumn &column : columns) {
        for (const Table &table : tables) {
            column.columns.push_back(column.all_rows ? kMissing
                                                     : column_index(table, column.column));
        }
    }
    return VYN_SUCCESS;
}

uint64_t present_count(const Table &table, int column, std::size_t first, std::size_t last) {
    const std::vector<uint8_t> &flags = table.series->rows.columns[column].present;
    uint64_t count = 0;
    for (std::size_t r = first; r < last; ++r) {
        // Adding the flags counts the cells, so each flag has to be 0 or 1, although present()
        // would accept any nonzero value.
        count += flags[r];
    }
    return count;
}

// Output rows, with the time each is ordered by.
struct Output {
    ResultBuilder builder;
    // One key per builder row, over all tables so far; its size serves as the row count for the
    // limits.
    std::vector<Time> keys;
    uint64_t scanned = 0;
};

Time period_start(const SelectStatement &select, Nanos key) {
    Time start;
    // A key rounded down from a real time gives a start no later than that time, so the product
    // can leave the range of Time at the early end only. With periods of 60 seconds, key -1 starts
    // 60 seconds before time zero.
    if (!from_nanos(key * select.group_nanos, start)) {
        start = Time{kNone, 0}; // before the earliest time there is: the earliest
    }
    return start;
}

// Whether `rows` more rows of `columns` points fit under the limit.
vyn_error_t room_for(const Output &out, std::size_t columns, uint64_t rows, std::string &detail) {
    // Counts in whole rows, so columns must not be 0. With a limit of 10 points and 3 columns 3
    // rows fit; if 2 are there, asking for 2 more fails as 2 > 3 - 2. Testing rows first keeps
    // that subtraction from wrapping around.
    const uint64_t limit = point_limit.load(std::memory_order_relaxed) / columns;
    if (rows > limit || out.keys.size() > limit - rows) {
        detail = "the result would hold more than " +
                 std::to_string(point_limit.load(std::memory_order_relaxed)) +
                 " points (rows times columns): narrow the range, add a condition or a LIMIT";
        return VYN_OUT_OF_BOUNDS;
    }
    return VYN_SUCCESS;
}

// Appends the output rows of one table. Plain selections copy each kept row; aggregates fold rows
// into accumulators and write a row whenever a period ends. After a refusal the caller drops the
// whole Output, so a half-written row does no harm.
vyn_error_t select_table(const SelectStatement &select, const std::vector<OutColumn> &columns,
                         bool aggregated, const Pred *where, const Table &table, std::size_t t,
                         Output &out, std::string &detail) {
    const TimeSeries &series = *table.series;
    std::size_t first = 0;
    std::size_t last = series.rows.size();
    if (select.has_range) {
        std::tie(first, last) = series.range(select.from, select.to);
    }
    // Scanned points are the present cells of each column read, counted once per table over the
    // whole range, even if WHERE drops rows or LIMIT stops the loop early.
    std::set<int> read;
    for (const OutColumn &column : columns) {
        if (column.columns[t] >= 0) {
            read.insert(column.columns[t]);
        }
    }
    if (where != nullptr) {
        collect_columns(*where, t, read);
    }
    for (int column : read) {
        out.scanned += present_count(table, column, first, last);
    }
    auto kept = [&](std::size_t row) {
        // Unknown drops the row just as False does.
        return where == nullptr || evaluate(*where, table, t, row) == True;
    };

    // Rows in turn without an order: the first OFFSET + LIMIT are the answer.
    uint64_t wanted = std::numeric_limits<uint64_t>::max();
    // With an order, a later table may hold the rows that come first, so all of them have to be
    // collected before the cut.
    if (select.order == SelectStatement::Unordered && select.has_limit) {
        // The inner min keeps the sum from wrapping: limit 10 and offset 5 give 15, while a huge
        // offset stops at the largest uint64_t.
        wanted = select.limit + std::min(select.offset, wanted - select.limit);
    }
    auto room = [&](uint64_t rows) { return room_for(out, columns.size(), rows, detail); };

    if (!aggregated) {
        if (where == nullptr) { // every row of the range comes out
            // Rows from earlier tables count towards the goal: with 15 wanted, 12 present and 100
            // in the range, 3 are still to come. Knowing the number lets an oversized result be
            // refused before anything is copied.
            uint64_t rows = std::min<uint64_t>(
                last - first, wanted - std::min<uint64_t>(wanted, out.keys.size()));
            if (vyn_error_t refused = room(rows)) {
                return refused;
            }
            out.builder.reserve(rows, columns.size());
            out.keys.reserve(out.keys.size() + rows);
        }
        for (std::size_t row = first; row < last && out.keys.size() < wanted; ++row) {
            if (!kept(row)) {
                continue;
            }
            // Needed per row when there is a WHERE, since the number of kept rows is not known
            // beforehand.
            if (vyn_error_t refused = room(1)) {
                return refused;
            }
            out.builder.row();
            for (const OutColumn &column : columns) {
                emit(out.builder, table, column.columns[t], column.type, row);
            }
            out.keys.push_back(series.rows.times[row]);
        }
        return VYN_SUCCESS;
    }

    std::vector<Accumulator> accs(columns.size());
    // Whether any row was kept. bucket cannot tell, as 0 is a valid key.
    bool open = false;
    Nanos bucket = 0;
    // Writes the accumulated row, keyed by its period start, and resets the accumulators for the
    // next one.
    auto flush = [&](const Time &start) -> vyn_error_t {
        if (vyn_error_t refused = room(1)) {
            return refused;
        }
        out.builder.row();
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // Checked here rather than in accumulate(), which has no way to refuse.
            if (accs[k].overflow) {
                detail = columns[k].name + " overflows INT64";
                return VYN_OVERFLOW;
            }
            emit_aggregate(out.builder, columns[k], accs[k], table, columns[k].columns[t], start);
        }
        out.keys.push_back(start);
        accs.assign(columns.size(), Accumulator{});
        return VYN_SUCCESS;
    };
    auto bucket_start = [&](Nanos key) { return period_start(select, key); };
    for (std::size_t row = first; row < last; ++row) {
        if (!kept(row)) {
            continue;
        }
        if (select.group_nanos != 0) {
            Nanos nanos = to_nanos(series.rows.times[row]);
            Nanos key = nanos / select.group_nanos;
            // Division truncates towards zero, so negative times need a step down. With periods of
            // 10, time -1 gives 0 with remainder -1 and becomes key -1, which covers -10 to -1;
            // without this, periods -1 and 0 would merge.
            if (nanos % select.group_nanos < 0) {
                key -= 1;
            }
            // Closing a period as soon as the key changes relies on rows being in time order;
            // otherwise one period would come out several times. Periods without a kept row give
            // no output.
            if (open && key != bucket) {
                if (vyn_error_t refused = flush(bucket_start(bucket))) {
                    return refused;
                }
            }
            bucket = key;
        }
        open = true;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            accumulate(columns[k], accs[k], table, columns[k].columns[t], row);
        }
    }
    // The last period has no following row to close it, so it is flushed here.
    if (select.group_nanos != 0) {
        return open ? flush(bucket_start(bucket)) : VYN_SUCCESS;
    }
    // Without GROUP BY every table gives its row, even with nothing in range.
    return flush(select.has_range ? select.from : Time{kNone, kNone});
}

} // namespace

uint64_t result_point_limit() {
    return point_limit.load(std::memory_order_relaxed);
}

void set_result_point_limit(uint64_t points) {
    // Zero restores the default. room_for() loads the limit at each check, so a change also
    // reaches queries already running.
    point_limit.store(points != 0 ? points : kResultPointLimit, std::memory_order_relaxed);
}

vyn_error_t check_select_range(const SelectStatement &select, std::string &detail) {
    // Equal ends are refused as well as reversed ones. plan_partials() and evaluate_partials() do
    // not repeat this check.
    if (select.has_range && !(select.from < select.to)) {
        detail = "the range at position " + std::to_string(select.range_position) +
                 " holds no time: its end must come after its start";
        return VYN_EMPTY_RANGE;
    }
    return VYN_SUCCESS;
}

namespace {

// Tables in turn, or merged by time (ties keep that order); then OFFSET
// and LIMIT.
void finish_output(const SelectStatement &select, Output &out,
                   std::unique_ptr<ResultBlock> &result) {
    // Row numbers are sorted and cut, not the rows, so cells are copied at most once, in finish().
    std::vector<std::size_t> order(out.keys.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        order[r] = r;
    }
    if (select.order != SelectStatement::Unordered) {
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return out.keys[a] < out.keys[b]; });
        if (select.order == SelectStatement::Descending) {
            // The reversal also turns round rows of equal time, which makes descending the exact
            // mirror of ascending.
            std::reverse(order.begin(), order.end());
        }
    }
    // An offset past the end is clamped and leaves no rows. With 12 rows, offset 5 and limit 10,
    // rows 5 to 11 remain.
    std::size_t skip = static_cast<std::size_t>(std::min<uint64_t>(select.offset, order.size()));
    order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(skip));
    if (select.has_limit && select.limit < order.size()) {
        order.resize(static_cast<std::size_t>(select.limit));
    }
    result = out.builder.finish(out.scanned, &order);
}

// What the selection asks of the tables, checked against their columns.
struct Plan {
    std::vector<OutColumn> columns;
    bool aggregated = false;
    // Null without a WHERE. Its literals belong to the statement, so a Plan must not outlive it.
    std::unique_ptr<Pred> where;
};

vyn_error_t make_plan(const SelectStatement &select, const std::vector<Table> &tables, Plan &plan,
                      std::string &detail) {
    // The selection is checked before WHERE, so if both are wrong the refusal names the selection.
    if (vyn_error_t refused = plan_columns(select, tables, plan.columns, plan.aggregated, detail)) {
        return refused;
    }
    if (select.where) {
        return bind(*select.where, tables, plan.where, detail);
    }
    return VYN_SUCCESS;
}

} // namespace

// Checks the range, plans, appends the rows of each table in turn, then orders and cuts them.
// result is set at the very end, so a refusal leaves it untouched.
vyn_error_t evaluate_select(const SelectStatement &select, const std::vector<SelectTable> &tables,
                            std::string &detail, std::unique_ptr<ResultBlock> &result) {
    if (vyn_error_t refused = check_select_range(select, detail)) {
        return refused;
    }
    Plan plan;
    if (vyn_error_t refused = make_plan(select, tables, plan, detail)) {
        return refused;
    }
    Output out;
    for (const OutColumn &column : plan.columns) {
        out.builder.column(column.name);
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (vyn_error_t refused = select_table(select, plan.columns, plan.aggregated,
                                               plan.where.get(), tables[t], t, out, detail)) {
            return refused;
        }
    }
    finish_output(select, out, result);
    return VYN_SUCCESS;
}

namespace {

// The value of a chosen cell as the point of the item's type.
void emit_partial(ResultBuilder &out, const OutColumn &column, const Partial &partial,
                  const Table &table, const Time &period) {
    // The counterpart of emit_aggregate() for values already folded: there is no row to read from,
    // so the partial itself carries the chosen value.
    switch (column.function) {
    case Aggregate::None:
        if (column.column == "$table") {
            return out.cell_bytes(VYN_POINT_STRING, table.alias->data(), table.alias->size());
        }
        return out.cell_time(period);
    case Aggregate::Count:
        return out.cell_count(partial.count);
    case Aggregate::Sum:
        if (partial.count == 0) {
            return out.cell_null(column.type);
        }
        // The narrowing cast loses nothing, because evaluate_partials() refuses a sum outside
        // INT64 before it writes the row.
        return column.type == VYN_POINT_DOUBLE ? out.cell_double(partial.dsum)
                                               : out.cell_int(static_cast<int64_t>(partial.isum));
    case Aggregate::Avg:
        if (partial.count == 0) {
            return out.cell_null(VYN_POINT_DOUBLE);
        }
        return out.cell_double(
            column.input_type == VYN_POINT_DOUBLE
                ? partial.dsum / static_cast<double>(partial.count)
                : static_cast<double>(static_cast<long double>(partial.isum) / partial.count));
    default:
        if (!partial.has) {
            return out.cell_null(column.type);
        }
        // The column type tells which field of the partial holds the chosen value.
        switch (column.type) {
        case VYN_POINT_DOUBLE:
            return out.cell_double(partial.d);
        case VYN_POINT_INT64:
            return out.cell_int(partial.i);
        case VYN_POINT_TIMESTAMP:
            return out.cell_time(partial.t);
        default:
            return out.cell_bytes(column.type, partial.bytes.data(), partial.bytes.size());
        }
    }
}

// Both sides must hold a value; merge_partial() makes sure by testing has first.
bool partial_less(int32_t type, const Partial &a, const Partial &b) {
    switch (type) {
    case VYN_POINT_DOUBLE:
        return a.d < b.d;
    case VYN_POINT_INT64:
        return a.i < b.i;
    case VYN_POINT_TIMESTAMP:
        return a.t < b.t;
    default:
        return a.bytes < b.bytes;
    }
}

// Nanos holds more than an int64_t, so partial sums may pass the INT64 range on the way and are
// tested once, when complete.
bool fits_int64(Nanos value) {
    return value >= std::numeric_limits<int64_t>::min() &&
           value <= std::numeric_limits<int64_t>::max();
}

} // namespace

vyn_error_t plan_partials(const SelectStatement &select, const std::vector<SelectTable> &tables,
                          bool &possible, PartialPlan &plan, std::string &detail) {
    Plan full;
    if (vyn_error_t refused = make_plan(select, tables, full, detail)) {
        return refused;
    }
    // Partials lack the single rows a WHERE would test, and the period must be whole seconds: 1.5
    // seconds leaves a remainder of 500000000 and is turned down. No GROUP BY is 0 and passes.
    // When possible is false the call still succeeds; an error means the statement itself is
    // refused.
    possible = full.aggregated && !select.where && select.group_nanos % kNanosPerSecond == 0;
    plan = PartialPlan{};
    for (const OutColumn &column : full.columns) {
        // Aggregates of $timestamp or $table themselves stay with the rows.
        if (column.function != Aggregate::None && !column.all_rows) {
            for (int index : column.columns) {
                // A table without the column does not stand in the way: it just contributes
                // nothing.
                possible = possible && (index >= 0 || index == kMissing);
            }
        }
        plan.items.push_back(
            PartialItem{column.function, column.all_rows, column.input_type, column.columns});
    }
    // One list per table, ascending and without duplicates. A table with nothing to read gets an
    // empty list, so indexes keep matching tables.
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::set<int> read;
        for (const OutColumn &column : full.columns) {
            if (column.columns[t] >= 0) {
                read.insert(column.columns[t]);
            }
        }
        plan.read.emplace_back(read.begin(), read.end());
    }
    return VYN_SUCCESS;
}

// Folds later into into. The caller has to go forward in time, since First keeps what is there and
// Last takes what comes. Counts and sums are added whatever the function is.
void merge_partial(const PartialItem &item, Partial &into, Partial &&later) {
    into.count += later.count;
    into.dsum += later.dsum;
    into.isum += later.isum;
    if (!later.has) {
        return;
    }
    // An empty into takes any value, and the || below then skips the comparison with fields that
    // were never set.
    bool take = !into.has;
    switch (item.function) {
    case Aggregate::Min:
        // Strict as in accumulate(), so equal values keep the earlier one.
        take = take || partial_less(item.input_type, later, into);
        break;
    case Aggregate::Max:
        take = take || partial_less(item.input_type, into, later);
        break;
    case Aggregate::Last:
        take = true;
        break;
    default: // First
        break;
    }
    if (take) {
        // The move below replaces the whole struct, so the totals are saved around it. Merging
        // counts 4 and 3 gives 7, which the move alone would set back to 3.
        uint64_t count = into.count;
        double dsum = into.dsum;
        Nanos isum = into.isum;
        into = std::move(later);
        into.count = count;
        into.dsum = dsum;
        into.isum = isum;
    }
}

// Finishes a SELECT from partials instead of rows. groups needs one list per table, in the order
// of tables, and each group one item per planned column; planning the same statement again gives
// the same columns as plan_partials().
vyn_error_t evaluate_partials(const SelectStatement &select, const std::vector<SelectTable> &tables,
                              const std::vector<std::vector<PartialGroup>> &groups,
                              uint64_t scanned, std::string &detail,
                              std::unique_ptr<ResultBlock> &result) {
    Plan plan;
    if (vyn_error_t refused = make_plan(select, tables, plan, detail)) {
        return refused;
    }
    Output out;
    out.scanned = scanned;
    for (const OutColumn &column : plan.columns) {
        out.builder.column(column.name);
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        auto row = [&](const std::vector<Partial> &items, const Time &period) -> vyn_error_t {
            if (vyn_error_t refused = room_for(out, plan.columns.size(), 1, detail)) {
                return refused;
            }
            for (std::size_t k = 0; k < plan.columns.size(); ++k) {
                // Checked for all columns before the row is begun. An average needs no such test,
                // as it divides the wide sum as a long double.
                if (plan.columns[k].function == Aggregate::Sum &&
                    plan.columns[k].type == VYN_POINT_INT64 && !fits_int64(items[k].isum)) {
                    detail = plan.columns[k].name + " overflows INT64";
                    return VYN_OVERFLOW;
                }
            }
            out.builder.row();
            for (std::size_t k = 0; k < plan.columns.size(); ++k) {
                emit_partial(out.builder, plan.columns[k], items[k], tables[t], period);
            }
            out.keys.push_back(period);
            return VYN_SUCCESS;
        };
        if (select.group_nanos != 0) {
            // Each group becomes one row in the order given, so a period must not be split over
            // two groups here.
            for (const PartialGroup &group : groups[t]) {
                if (vyn_error_t refused = row(group.items, period_start(select, group.key))) {
                    return refused;
                }
            }
            continue;
        }
        // Without GROUP BY every table gives its row, even with nothing in range.
        std::vector<Partial> all(plan.columns.size());
        for (const PartialGroup &group : groups[t]) {
            // Copied because groups is const and merge_partial() moves values out of its argument.
            std::vector<Partial> items = group.items;
            for (std::size_t k = 0; k < all.size(); ++k) {
                // merge_partial() reads just the function and the input type, so the column
                // indexes stay empty.
                PartialItem item{plan.columns[k].function,
                                 plan.columns[k].all_rows,
                                 plan.columns[k].input_type,
                                 {}};
                merge_partial(item, all[k], std::move(items[k]));
            }
        }
        // Uses the same period as select_table() without GROUP BY, so the row has the same
        // timestamp whichever way it was computed.
        if (vyn_error_t refused = row(all, select.has_range ? select.from : Time{kNone, kNone})) {
            return refused;
        }
    }
    finish_output(select, out, result);
    return VYN_SUCCESS;
}

} // namespace vyn
