/*
 * Carries out the operations of an engine on data held in this process. Most of the logic sits in
 * free functions working on a Store or on Entries; the methods here pick the lock under which they
 * run. Lookups go through the shared-lock helpers, while changes take the exclusive lock, so each
 * one is seen whole or not at all. Batches and series inserts hold that lock across all their
 * records or tables. embedded_engine_for() gives one engine per identity, which is how handles
 * come to share data.
 */
#include "embedded_engine.h"
#include "cluster_access.h"
#include "logging.h"
#include "query_checks.h"
#include "query_exec.h"
#include "query_parse.h"
#include "timeseries.h"

#include <map>
#include <mutex>

namespace vyn {

void log_reclaimed(const Cluster &cluster, std::size_t count) {
    // Called after every write, so a count of 0 stays silent. Callers do this once the cluster's
    // lock is released, so no log line is emitted under it.
    if (count != 0) {
        log(VYN_LOG_DEBUG, "reclaimed ", count, " expired entries of ", cluster.name());
    }
}

namespace {

// Carries out one checked batch record; what it hands back goes to `out`.
vyn_error_t run_record(Store &store, const vyn_operation_t &op, Bytes &out) {
    // The alias is read up to its NUL, so check_batch_record() must have passed first. The blob_
    // calls below are the free functions of the namespace; inside EmbeddedEngine the same names
    // need vyn:: in front.
    const std::string alias = op.alias;
    switch (op.kind) {
    case VYN_OP_BLOB_GET:
        return blob_get(store.entries, alias, store.now, out);
    case VYN_OP_BLOB_PUT:
        return blob_put(store, alias,
                        bytes_view(op.op.write.content_bytes, op.op.write.content_length),
                        op.op.write.expiry_ms);
    case VYN_OP_BLOB_UPDATE:
        return blob_update(store, alias,
                           bytes_view(op.op.write.content_bytes, op.op.write.content_length),
                           op.op.write.expiry_ms);
    case VYN_OP_BLOB_CAS:
        return blob_compare_and_swap(
            store, alias, bytes_view(op.op.read.content_bytes, op.op.read.content_length),
            bytes_view(op.op.read.u.cas.comparand_bytes, op.op.read.u.cas.comparand_length),
            op.op.read.u.cas.expiry_ms, out);
    case VYN_OP_BLOB_GET_AND_UPDATE:
        return blob_get_and_update(store, alias,
                                   bytes_view(op.op.read.content_bytes, op.op.read.content_length),
                                   op.op.read.u.expiry_ms, out);
    default:
        return VYN_INVALID_ARGUMENT;
    }
}

} // namespace

std::string EmbeddedEngine::description() const {
    return "embedded, in-process, data private to this process";
}

vyn_error_t EmbeddedEngine::remove(const std::string &alias, std::string &) {
    return write_entries(cluster_, [&](Store &store) { return remove_entry(store, alias); });
}

vyn_error_t EmbeddedEngine::metadata(const std::string &alias, vyn_entry_metadata_t &metadata,
                                     std::string &) {
    // Under the shared lock nothing can be removed, so an expired entry may still be in the map;
    // `now` is passed along to recognise it.
    return read_entries(cluster_, [&](const Entries &entries, int64_t now) {
        return entry_metadata(entries, alias, now, metadata);
    });
}

vyn_error_t EmbeddedEngine::expire(const std::string &alias, int64_t expiry_ms, bool from_now,
                                   std::string &detail) {
    // With from_now the expiry is a span added to the clock, otherwise a point in time: at now
    // 1000, an expiry_ms of 500 means 1500 in the first case and is checked as 500 in the second.
    // The expiry is checked before the alias is looked up, so a bad expiry is reported even for a
    // missing alias.
    return write_entries(cluster_, [&](Store &store) {
        int64_t when = expiry_ms;
        if (from_now) {
            // A span of 0 passes and gives the current instant.
            if (expiry_ms < 0) {
                return VYN_EXPIRY_IN_PAST;
            }
            // True when the sum does not fit in 64 bits, as with INT64_MAX added to any positive
            // clock value; otherwise the sum is in `when`.
            if (__builtin_add_overflow(store.now, expiry_ms, &when)) {
                detail = "the expiry is beyond the range of the clock";
                return VYN_INVALID_ARGUMENT;
            }
        } else if (vyn_error_t refused = check_expiry(when, store.now)) {
            return refused;
        }
        Entry *entry = find_live(store, alias);
        if (entry == nullptr) {
            return VYN_ALIAS_NOT_FOUND;
        }
        // Set through the store and not on the entry directly, because each entry with an expiry
        // must also be in the index: reads skip the clock when the index is empty.
        set_expiry(store, alias, *entry, when);
        return VYN_SUCCESS;
    });
}

vyn_error_t EmbeddedEngine::blob_put(const std::string &alias, std::string_view content,
                                     int64_t expiry_ms, std::string &) {
    // The vyn:: is needed: without it the name would find this method, which hides the free
    // function.
    return write_entries(
        cluster_, [&](Store &store) { return vyn::blob_put(store, alias, content, expiry_ms); });
}

vyn_error_t EmbeddedEngine::blob_update(const std::string &alias, std::string_view content,
                                        int64_t expiry_ms, std::string &) {
    return write_entries(
        cluster_, [&](Store &store) { return vyn::blob_update(store, alias, content, expiry_ms); });
}

vyn_error_t EmbeddedEngine::blob_get(const std::string &alias, Bytes &content, std::string &) {
    // `now` is 0 when no entry of the cluster has an expiry, so it may serve only to tell expired
    // entries from live ones.
    return read_unexpiring_entries(cluster_, [&](const Entries &entries, int64_t now) {
        return vyn::blob_get(entries, alias, now, content);
    });
}

vyn_error_t EmbeddedEngine::blob_get_and_remove(const std::string &alias, Bytes &content,
                                                std::string &) {
    // Reading and removing happen under one exclusive lock, so two callers cannot both take the
    // same content.
    return write_entries(
        cluster_, [&](Store &store) { return vyn::blob_get_and_remove(store, alias, content); });
}

vyn_error_t EmbeddedEngine::blob_get_and_update(const std::string &alias, std::string_view content,
                                                int64_t expiry_ms, Bytes &old_content,
                                                std::string &) {
    // No other write can fall between reading the old content and storing the new one.
    return write_entries(cluster_, [&](Store &store) {
        return vyn::blob_get_and_update(store, alias, content, expiry_ms, old_content);
    });
}

vyn_error_t EmbeddedEngine::blob_compare_and_swap(const std::string &alias,
                                                  std::string_view content,
                                                  std::string_view comparand, int64_t expiry_ms,
                                                  Bytes &current, std::string &) {
    // Comparing and storing share one exclusive lock, so the content cannot change after it was
    // found equal to the comparand.
    return write_entries(cluster_, [&](Store &store) {
        return vyn::blob_compare_and_swap(store, alias, content, comparand, expiry_ms, current);
    });
}

vyn_error_t EmbeddedEngine::blob_remove_if(const std::string &alias, std::string_view comparand,
                                           std::string &) {
    return write_entries(
        cluster_, [&](Store &store) { return vyn::blob_remove_if(store, alias, comparand); });
}

vyn_error_t EmbeddedEngine::int_put(const std::string &alias, int64_t value, int64_t expiry_ms,
                                    std::string &) {
    return write_entries(
        cluster_, [&](Store &store) { return vyn::int_put(store, alias, value, expiry_ms); });
}

vyn_error_t EmbeddedEngine::int_update(const std::string &alias, int64_t value, int64_t expiry_ms,
                                       std::string &) {
    return write_entries(
        cluster_, [&](Store &store) { return vyn::int_update(store, alias, value, expiry_ms); });
}

vyn_error_t EmbeddedEngine::int_get(const std::string &alias, int64_t &value, std::string &) {
    return read_unexpiring_entries(cluster_, [&](const Entries &entries, int64_t now) {
        return vyn::int_get(entries, alias, now, value);
    });
}

vyn_error_t EmbeddedEngine::int_add(const std::string &alias, int64_t addend, int64_t &result,
                                    std::string &) {
    // The lock spans reading, adding and storing, so additions are not lost: two callers each
    // adding 1 to 5 leave 7.
    return write_entries(cluster_,
                         [&](Store &store) { return vyn::int_add(store, alias, addend, result); });
}

vyn_error_t EmbeddedEngine::attach_tags(const std::string &alias,
                                        const std::vector<std::string> &tags, std::string &) {
    // A tag is kept on both sides, in the entry's tags and in the tag entry's list of aliases; the
    // exclusive lock keeps readers from seeing one without the other.
    return write_entries(cluster_,
                         [&](Store &store) { return vyn::attach_tags(store, alias, tags); });
}

vyn_error_t EmbeddedEngine::detach_tag(const std::string &alias, const std::string &tag,
                                       std::string &) {
    return write_entries(cluster_,
                         [&](Store &store) { return vyn::detach_tag(store, alias, tag); });
}

vyn_error_t EmbeddedEngine::has_tag(const std::string &alias, const std::string &tag,
                                    std::string &) {
    // There is no output parameter: the answer is the returned code.
    return read_entries(cluster_, [&](const Entries &entries, int64_t now) {
        return vyn::has_tag(entries, alias, tag, now);
    });
}

vyn_error_t EmbeddedEngine::tags_of(const std::string &alias, std::vector<std::string> &tags,
                                    std::string &) {
    return read_entries(cluster_, [&](const Entries &entries, int64_t now) {
        return vyn::tags_of(entries, alias, now, tags);
    });
}

vyn_error_t EmbeddedEngine::tagged_with(const std::string &tag, std::vector<std::string> &aliases,
                                        std::string &) {
    return read_entries(cluster_, [&](const Entries &entries, int64_t now) {
        return vyn::tagged_with(entries, tag, now, aliases);
    });
}

// One pass under the exclusive lock: no other call sees the batch half run.
void EmbeddedEngine::run_batch(vyn_operation_t *operations, uint64_t count, Arena &contents,
                               BatchOutcome &outcome) {
    std::size_t reclaimed = 0;
    cluster_.write_with_expiries([&](Entries &entries, Expiries &expiries) {
        // One clock reading serves the whole batch, so all its records agree on what has expired.
        Store store{entries, expiries, now_ms()};
        reclaimed = reclaim_expired(store);
        for (uint64_t n = 0; n < count; ++n) {
            vyn_operation_t &op = operations[n];
            Bytes out;
            // Contents are placed in the caller's arena, which must outlive the records' use of
            // returned_bytes.
            out.arena = &contents;
            // A refused record gets its code and the batch goes on with the next one.
            vyn_error_t code = check_batch_record(op);
            if (code == VYN_SUCCESS) {
                code = run_record(store, op, out);
            }
            op.result_code = code;
            // Written only when something was placed; a record that gets nothing back keeps the
            // pointer and length it came with.
            if (out.placed != nullptr) {
                op.op.read.returned_bytes = out.placed;
                op.op.read.returned_length = out.size;
            }
            count_batch_record(outcome, n, code);
        }
        return 0;
    });
    log_reclaimed(cluster_, reclaimed);
}

vyn_error_t EmbeddedEngine::purge_all(std::string &) {
    // Only the entries go. Their pairs stay in the expiry index as stale ones until they fall due.
    cluster_.purge();
    return VYN_SUCCESS;
}

vyn_error_t EmbeddedEngine::query(std::string_view text, std::string &detail,
                                  std::unique_ptr<ResultBlock> &result) {
    // No lock is taken here: the cluster itself is handed over, and its entries can be reached
    // only through its locking methods.
    return run_query(cluster_, text, detail, result);
}

vyn_error_t EmbeddedEngine::series_column_types(std::vector<SeriesColumn> &columns,
                                                std::string &detail) {
    return read_entries(cluster_, [&](const Entries &entries, int64_t now) {
        // All columns are looked up under one shared lock, so the types belong to the same state
        // of the tables. The first refusal ends the loop: if the third column is unknown, the
        // first two already have their types filled in.
        for (SeriesColumn &column : columns) {
            const Entry *entry = nullptr;
            if (vyn_error_t refused = find_series(entries, column.table, now, entry, detail)) {
                return refused;
            }
            int index = entry->series->find(column.column);
            if (index < 0) {
                detail =
                    "column " + quote_text(column.column) + " of table " + quote_text(column.table);
                return VYN_UNKNOWN_COLUMN;
            }
            column.type = entry->series->columns[index].type;
        }
        return VYN_SUCCESS;
    });
}

// Inserts the rows into their tables under one exclusive lock: readers
// see all of them or none. Checks every table first, so a refusal
// inserts nothing and leaves `rows` as they were.
vyn_error_t EmbeddedEngine::insert_series_rows(const std::vector<SeriesColumn> &columns,
                                               const std::vector<std::string> &tables,
                                               SeriesRows &rows, std::string &detail) {
    // Succeeds without looking at the tables, so with no rows even a missing table is not
    // reported.
    if (rows.times.empty()) {
        return VYN_SUCCESS;
    }
    return write_entries(cluster_, [&](Store &store) -> vyn_error_t {
        // Runs parallel to `tables`: entries[s] belongs to tables[s]. The pointers stay good
        // because the lock is held throughout and entries do not move in the map.
        std::vector<Entry *> entries(tables.size());
        for (std::size_t s = 0; s < tables.size(); ++s) {
            if (vyn_error_t refused = find_series(store, tables[s], entries[s], detail)) {
                return refused;
            }
        }
        std::vector<const std::vector<ColumnDef> *> defs;
        for (Entry *entry : entries) {
            defs.push_back(&entry->series->columns);
        }
        std::vector<int> targets;
        // The last step that can refuse. It must stay ahead of the loop below, which starts
        // changing tables.
        if (vyn_error_t refused = batch_targets(columns, defs, targets, detail)) {
            return refused;
        }
        for (std::size_t s = 0; s < tables.size(); ++s) {
            Rows insert;
            // False when there is nothing to insert into this table, which then keeps its
            // modification time. The tables that do change all get the same one.
            if (batch_rows_of_table(columns, targets, s, *defs[s], rows, insert)) {
                entries[s]->series->insert(std::move(insert));
                entries[s]->modification_ms = store.now;
            }
        }
        return VYN_SUCCESS;
    });
}

vyn_error_t EmbeddedEngine::force_entry_type(const std::string &alias, int32_t type) {
    // Takes the lock directly and not through write_entries(), so expired entries are not
    // reclaimed on the way.
    cluster_.write_with_expiries([&](Entries &entries, Expiries &expiries) {
        Store store{entries, expiries, now_ms()};
        Entry *entry = find_live(store, alias);
        if (entry == nullptr) {
            entry = &create_entry(store, alias, VYN_ENTRY_BLOB);
        }
        // Only the kind changes and the number is not checked; a just created blob gets it too.
        entry->type = type;
    });
    return VYN_SUCCESS;
}

std::shared_ptr<EmbeddedEngine> embedded_engine_for(const std::string &identity) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<EmbeddedEngine>> engines;
    // Held across lookup and creation, so two first calls with the same identity get the same
    // engine.
    std::lock_guard<std::mutex> lock(mutex);
    // A new identity gets an empty pointer in the map, which the test below fills. If making the
    // engine throws, the slot stays empty and the next call tries again. The map keeps its own
    // reference, so data outlives the handles using it.
    std::shared_ptr<EmbeddedEngine> &engine = engines[identity];
    if (!engine) {
        engine = std::make_shared<EmbeddedEngine>(identity);
    }
    return engine;
}

} // namespace vyn
