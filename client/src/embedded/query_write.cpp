// CREATE, DROP and INSERT: each writes under the cluster's exclusive lock.
#include "query_write.h"
#include "cluster_access.h"
#include "query_exec.h"
#include "query_parse.h"
#include "store.h"

namespace vyn {

namespace {

vyn_error_t check_table_name(const ColumnRef &table, std::string &detail) {
    if (table.name.empty()) {
        detail = "the table name at position " + std::to_string(table.position) + " is empty";
        return VYN_EMPTY_ALIAS;
    }
    return VYN_SUCCESS;
}

void store_literal(Cells &cells, const Literal &value) {
    if (value.kind == Literal::Null) {
        return cells.push_absent();
    }
    cells.present.push_back(1);
    switch (cells.type) {
    case VYN_POINT_DOUBLE:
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

// Checks the statement against the table and lays its rows out for it.
vyn_error_t insert_rows(const InsertStatement &insert, const TimeSeries &series, Rows &rows,
                        std::string &detail) {
    int time_slot = -1;
    std::vector<int> slot_of(series.columns.size(), -1); // value index per column
    for (std::size_t k = 0; k < insert.columns.size(); ++k) {
        const ColumnRef &ref = insert.columns[k];
        int index = ref.name == "$timestamp" ? kTimestampColumn : series.find(ref.name);
        if (index == kMissing) {
            detail = "column " + quote_text(ref.name) + " at position " +
                     std::to_string(ref.position) + " is not in table " +
                     quote_text(insert.table.name);
            return VYN_UNKNOWN_COLUMN;
        }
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
    rows = empty_rows(series);
    rows.times.reserve(insert.rows.size());
    for (Cells &cells : rows.columns) {
        cells.reserve(insert.rows.size());
    }
    for (const std::vector<Literal> &values : insert.rows) {
        const Literal &time = values[time_slot];
        if (time.kind != Literal::Timestamp) {
            return mismatch(detail, "$timestamp", VYN_POINT_TIMESTAMP, time);
        }
        rows.times.push_back(time.t);
        for (std::size_t c = 0; c < series.columns.size(); ++c) {
            if (slot_of[c] < 0) {
                rows.columns[c].push_absent();
                continue;
            }
            const Literal &value = values[slot_of[c]];
            if (value.kind != Literal::Null && !literal_fits(series.columns[c].type, value, true)) {
                return mismatch(detail, series.columns[c].name, series.columns[c].type, value);
            }
            store_literal(rows.columns[c], value);
        }
    }
    return VYN_SUCCESS;
}

} // namespace

vyn_error_t run_create(Cluster &cluster, const CreateStatement &create, std::string &detail) {
    if (vyn_error_t refused = check_table_name(create.table, detail)) {
        return refused;
    }
    return write_entries(cluster, [&](Store &store) {
        if (const Entry *found = find_live(store, create.table.name)) {
            if (create.if_not_exists && found->type == VYN_ENTRY_TIMESERIES && found->series) {
                return VYN_SUCCESS; // the table as it is, whatever its columns
            }
            detail = create.if_not_exists
                         ? "entry " + quote_text(create.table.name) + " is not a time series"
                         : "table " + quote_text(create.table.name);
            return create.if_not_exists ? VYN_INCOMPATIBLE_TYPE : VYN_ALIAS_ALREADY_EXISTS;
        }
        Entry &entry = create_entry(store, create.table.name, VYN_ENTRY_TIMESERIES);
        entry.series = std::make_shared<TimeSeries>(create.columns);
        return VYN_SUCCESS;
    });
}

vyn_error_t run_drop(Cluster &cluster, const DropStatement &drop, std::string &detail) {
    if (vyn_error_t refused = check_table_name(drop.table, detail)) {
        return refused;
    }
    return write_entries(cluster, [&](Store &store) {
        if (drop.if_exists && find_live(store, drop.table.name) == nullptr) {
            return VYN_SUCCESS;
        }
        Entry *entry = nullptr;
        if (vyn_error_t refused = find_series(store, drop.table.name, entry, detail)) {
            return at_position(refused, drop.table, detail);
        }
        erase_entry(store, drop.table.name);
        return VYN_SUCCESS;
    });
}

vyn_error_t run_insert(Cluster &cluster, const InsertStatement &insert, std::string &detail) {
    if (vyn_error_t refused = check_table_name(insert.table, detail)) {
        return refused;
    }
    return write_entries(cluster, [&](Store &store) {
        Entry *entry = nullptr;
        if (vyn_error_t refused = find_series(store, insert.table.name, entry, detail)) {
            return at_position(refused, insert.table, detail);
        }
        Rows rows;
        if (vyn_error_t refused = insert_rows(insert, *entry->series, rows, detail)) {
            return refused;
        }
        entry->series->insert(std::move(rows));
        entry->modification_ms = store.now;
        return VYN_SUCCESS;
    });
}

} // namespace vyn
