/*
 * Checks parsed statements and batches against table definitions and turns them into columnar
 * Rows. For an INSERT, statement_rows maps the named columns to table columns, then type-checks
 * and stores each literal. For a batch, batch_targets first resolves each batch column to a column
 * of its table, and batch_rows_of_table then uses those targets to cut out the rows of one table
 * at a time. Refusals come back as a code with an explanation in `detail`. In the Rows built here
 * all columns are as long as `times`, with absent cells filling the gaps.
 */
#include "query_checks.h"

#include <chrono>

namespace vyn {

namespace {

const char *literal_kind(const Literal &value) {
    switch (value.kind) {
    case Literal::Null:
        return "NULL";
    case Literal::Int:
        return "an integer";
    case Literal::Double:
        return "a floating-point number";
    case Literal::Bytes:
        return "a string";
    default:
        return "a time";
    }
}

// Expects a literal that is NULL or has passed literal_fits with `stored` set, because it reads
// the member matching the column type without looking at the kind again.
void store_literal(Cells &cells, const Literal &value) {
    if (value.kind == Literal::Null) {
        return cells.push_absent();
    }
    cells.present.push_back(1);
    switch (cells.type) {
    case VYN_POINT_DOUBLE:
        // An integer literal is widened, so 3 is stored as 3.0. Integers beyond 2^53 may be
        // rounded.
        cells.d.push_back(value.kind == Literal::Int ? static_cast<double>(value.i) : value.d);
        break;
    case VYN_POINT_INT64:
        cells.i.push_back(value.i);
        break;
    case VYN_POINT_TIMESTAMP:
        cells.t.push_back(value.t);
        break;
    default:
        cells.bytes.push_back(value.bytes);
        break;
    }
}

// Names must match exactly, letter case included. The result for an unknown name has to stay
// negative and differ from kTimestampColumn, as the callers below tell them apart that way.
int find_column(const std::vector<ColumnDef> &columns, const std::string &name) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].name == name) {
            return static_cast<int>(c);
        }
    }
    return kMissing;
}

} // namespace

Time time_now() {
    using namespace std::chrono;
    // The system clock follows adjustments of the wall clock, so two successive results may run
    // backwards.
    auto nanos = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    Time now;
    from_nanos(nanos, now);
    return now;
}

// With `stored` set, a double is refused for an integer column, since storing 1.5 there would lose
// the fraction; without it, 1.5 is accepted. NULL fits no type here, so callers that allow it must
// test for it first.
bool literal_fits(int32_t type, const Literal &value, bool stored) {
    switch (type) {
    case VYN_POINT_DOUBLE:
        return value.kind == Literal::Int || value.kind == Literal::Double;
    case VYN_POINT_INT64:
        return value.kind == Literal::Int || (!stored && value.kind == Literal::Double);
    case VYN_POINT_TIMESTAMP:
        return value.kind == Literal::Timestamp;
    default:
        return value.kind == Literal::Bytes;
    }
}

// Replaces `detail` and always returns VYN_TYPE_MISMATCH, so that callers can report and return in
// one statement.
vyn_error_t mismatch(std::string &detail, const std::string &column, int32_t type,
                     const Literal &value) {
    detail = "column " + quote_text(column) + " is " + type_name(type) +
             ", the value at position " + std::to_string(value.position) + " is " +
             literal_kind(value);
    return VYN_TYPE_MISMATCH;
}

// Adds the position only to the "not found" message, which must already be in `detail`. Other
// codes pass through with their text unchanged.
vyn_error_t at_position(vyn_error_t code, const ColumnRef &table, std::string &detail) {
    if (code == VYN_ALIAS_NOT_FOUND) {
        detail += " at position " + std::to_string(table.position);
    }
    return code;
}

vyn_error_t check_table_name(const ColumnRef &table, std::string &detail) {
    if (table.name.empty()) {
        detail = "the table name at position " + std::to_string(table.position) + " is empty";
        return VYN_EMPTY_ALIAS;
    }
    return VYN_SUCCESS;
}

// Columns may be named in any order. For a table (a, b) and INSERT columns (b, $timestamp),
// slot_of becomes {-1, 0} and time_slot 1. Each row must hold one value per named column, as
// values are indexed by these slots. After a type mismatch `rows` is left partly filled and must
// not be used.
vyn_error_t statement_rows(const InsertStatement &insert, const std::vector<ColumnDef> &columns,
                           Rows &rows, std::string &detail) {
    int time_slot = -1;
    std::vector<int> slot_of(columns.size(), -1); // value index per column
    for (std::size_t k = 0; k < insert.columns.size(); ++k) {
        const ColumnRef &ref = insert.columns[k];
        int index = ref.name == "$timestamp" ? kTimestampColumn : find_column(columns, ref.name);
        // Must precede the lookup below, where the index is used on slot_of.
        if (index == kMissing) {
            detail = "column " + quote_text(ref.name) + " at position " +
                     std::to_string(ref.position) + " is not in table " +
                     quote_text(insert.table.name);
            return VYN_UNKNOWN_COLUMN;
        }
        // A reference, so that one test for repeats and one assignment serve both the timestamp
        // and the ordinary columns.
        int &slot = index == kTimestampColumn ? time_slot : slot_of[index];
        if (slot >= 0) {
            detail = "column " + quote_text(ref.name) + " at position " +
                     std::to_string(ref.position) + " is named twice";
            return VYN_INVALID_QUERY;
        }
        slot = static_cast<int>(k);
    }
    if (time_slot < 0) {
        detail = "INSERT needs the $timestamp column";
        return VYN_INVALID_QUERY;
    }
    rows = Rows{};
    for (const ColumnDef &def : columns) {
        rows.columns.emplace_back(def.type);
    }
    rows.times.reserve(insert.rows.size());
    for (Cells &cells : rows.columns) {
        cells.reserve(insert.rows.size());
    }
    for (const std::vector<Literal> &values : insert.rows) {
        const Literal &time = values[time_slot];
        // This refuses a NULL timestamp too, whereas the other columns accept NULL.
        if (time.kind != Literal::Timestamp) {
            return mismatch(detail, "$timestamp", VYN_POINT_TIMESTAMP, time);
        }
        rows.times.push_back(time.t);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            // A column the INSERT does not name still gets a cell in each row, which keeps the
            // columns aligned with `times`.
            if (slot_of[c] < 0) {
                rows.columns[c].push_absent();
                continue;
            }
            const Literal &value = values[slot_of[c]];
            if (value.kind != Literal::Null && !literal_fits(columns[c].type, value, true)) {
                return mismatch(detail, columns[c].name, columns[c].type, value);
            }
            store_literal(rows.columns[c], value);
        }
    }
    return VYN_SUCCESS;
}

// On success targets[k] is the index of batch column k within its own table. Types must be
// identical: an integer column does not feed a double one, unlike literals in statement_rows.
vyn_error_t batch_targets(const std::vector<SeriesColumn> &columns,
                          const std::vector<const std::vector<ColumnDef> *> &tables,
                          std::vector<int> &targets, std::string &detail) {
    targets.assign(columns.size(), kMissing);
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::vector<ColumnDef> &defs = *tables[columns[k].table_slot];
        targets[k] = find_column(defs, columns[k].column);
        if (targets[k] < 0) {
            detail = "column " + quote_text(columns[k].column) + " of table " +
                     quote_text(columns[k].table);
            return VYN_UNKNOWN_COLUMN;
        }
        if (defs[targets[k]].type != columns[k].type) {
            detail = "column " + quote_text(columns[k].column) + " of table " +
                     quote_text(columns[k].table) + " is " + type_name(defs[targets[k]].type) +
                     " now";
            return VYN_INCOMPATIBLE_TYPE;
        }
    }
    return VYN_SUCCESS;
}

// Selects the rows in which at least one column of this table has a value. With presence 1, 0, 1
// in its only column, rows 0 and 2 are taken. Returns false, with `out` untouched, if there are
// none. It may move cells out of `rows`, so call it once per table slot, with targets that
// batch_targets has accepted.
bool batch_rows_of_table(const std::vector<SeriesColumn> &columns, const std::vector<int> &targets,
                         std::size_t slot, const std::vector<ColumnDef> &defs, SeriesRows &rows,
                         Rows &out) {
    const std::size_t count = rows.times.size();
    std::vector<std::size_t> selected;
    selected.reserve(count);
    for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (columns[k].table_slot == slot && rows.cells[k].present[r] != 0) {
                selected.push_back(r);
                // One value is enough; without the break a row with two values would be selected
                // twice.
                break;
            }
        }
    }
    if (selected.empty()) {
        return false;
    }
    out = Rows{};
    for (const ColumnDef &def : defs) {
        out.columns.emplace_back(def.type);
    }
    std::vector<bool> filled(defs.size(), false);
    const bool whole = selected.size() == count;
    if (whole) {
        // Copied, not moved, because the other tables of the batch still need the times.
        out.times = rows.times;
    } else {
        for (std::size_t r : selected) {
            out.times.push_back(rows.times[r]);
        }
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].table_slot != slot) {
            continue;
        }
        Cells &target = out.columns[targets[k]];
        filled[targets[k]] = true;
        if (whole) {
            // Calls for other slots do not read the emptied cells, since the slot is compared
            // before the cells are touched. The moved cells bring their own type along, which
            // batch_targets has matched to the definition.
            target = std::move(rows.cells[k]); // each column feeds one table
        } else {
            target.reserve(selected.size());
            for (std::size_t r : selected) {
                target.append(rows.cells[k], r);
            }
        }
    }
    // Table columns that the batch does not feed are filled with absent cells, up to the same
    // length as the others.
    for (std::size_t c = 0; c < defs.size(); ++c) {
        if (!filled[c]) {
            out.columns[c].reserve(selected.size());
            for (std::size_t r = 0; r < selected.size(); ++r) {
                out.columns[c].push_absent();
            }
        }
    }
    return true;
}

} // namespace vyn
