// CREATE, DROP and INSERT: each writes under the cluster's exclusive lock.
#include "query_write.h"
#include "cluster_access.h"
#include "query_checks.h"
#include "query_parse.h"
#include "store.h"

namespace vyn {

// The name is checked before the lock is taken, so a bad name costs other callers no waiting.
// Lookup and creation then share one write_entries call, which keeps another writer from taking
// the alias in between.
vyn_error_t run_create(Cluster &cluster, const CreateStatement &create, std::string &detail) {
    if (vyn_error_t refused = check_table_name(create.table, detail)) {
        return refused;
    }
    return write_entries(cluster, [&](Store &store) {
        // An expired entry does not count as found: find_live erases it and the alias is free
        // again.
        if (const Entry *found = find_live(store, create.table.name)) {
            if (create.if_not_exists && found->type == VYN_ENTRY_TIMESERIES && found->series) {
                return VYN_SUCCESS; // the table as it is, whatever its columns
            }
            // IF NOT EXISTS forgives an existing table but not a blob, integer or tag of that
            // name, hence the two different codes.
            detail = create.if_not_exists
                         ? "entry " + quote_text(create.table.name) + " is not a time series"
                         : "table " + quote_text(create.table.name);
            return create.if_not_exists ? VYN_INCOMPATIBLE_TYPE : VYN_ALIAS_ALREADY_EXISTS;
        }
        // No expiry is set here, so a new table stays until it is dropped or given one.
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
        // IF EXISTS covers absence alone. An entry of another type falls through to find_series
        // and is refused with VYN_INCOMPATIBLE_TYPE, so DROP cannot delete a blob.
        if (drop.if_exists && find_live(store, drop.table.name) == nullptr) {
            return VYN_SUCCESS;
        }
        Entry *entry = nullptr;
        if (vyn_error_t refused = find_series(store, drop.table.name, entry, detail)) {
            return at_position(refused, drop.table, detail);
        }
        // Also removes the table's tag links and its pair in the expiry index. `entry` dangles
        // from here on.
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
        // The rows are built in full against the table's columns before the series is touched, so
        // a refused value leaves the table as it was. This has to happen under the lock, because
        // the columns belong to the live entry.
        Rows rows;
        if (vyn_error_t refused = statement_rows(insert, entry->series->columns, rows, detail)) {
            return refused;
        }
        entry->series->insert(std::move(rows));
        entry->modification_ms = store.now;
        return VYN_SUCCESS;
    });
}

} // namespace vyn
