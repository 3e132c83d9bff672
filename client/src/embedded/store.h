// What entry calls do to a cluster's data, under a lock the caller holds:
// shared by the single calls and by batches, which run many under one lock.
// Nothing here logs (a log callback may call back into the library) or
// takes another lock of the library.
#ifndef VYN_STORE_H
#define VYN_STORE_H

#include "cluster.h"
#include "entry_values.h"
#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyn {

inline bool expired(const Entry &entry, int64_t now) {
    return entry.expiry_ms != 0 && entry.expiry_ms <= now;
}

// A cluster's data as a write sees it, and the time the write runs at.
struct Store {
    Entries &entries;
    Expiries &expiries;
    int64_t now;
};

// Removes every entry whose expiry has come; returns how many.
std::size_t reclaim_expired(Store &store);
// True when something is due for reclaim_expired().
bool reclaim_due(const Expiries &expiries, int64_t now);

// The live entry of that alias or null; an expired one is removed on the way.
Entry *find_live(Store &store, const std::string &alias);
const Entry *find_live(const Entries &entries, const std::string &alias, int64_t now);
// The live time series of that alias, or the code telling why there is
// none, with `detail` naming the table.
vyn_error_t find_series(Store &store, const std::string &alias, Entry *&entry, std::string &detail);
vyn_error_t find_series(const Entries &entries, const std::string &alias, int64_t now,
                        const Entry *&entry, std::string &detail);
// A new entry of that type, made now; the alias must be absent (or expired).
Entry &create_entry(Store &store, const std::string &alias, int32_t type);
// The live entry of that alias, or (made true) a new one of `type` in its
// place: one lookup for writes that create.
Entry &live_or_new(Store &store, const std::string &alias, int32_t type, bool &made);
// Removes the entry and every tag link to or from it.
void erase_entry(Store &store, const std::string &alias);
// Sets the expiry (0: none) and keeps the index in step.
void set_expiry(Store &store, const std::string &alias, Entry &entry, int64_t expiry_ms);

// Single-entry operations. Expiries are checked here, aliases by the caller.
vyn_error_t remove_entry(Store &store, const std::string &alias);
vyn_error_t blob_put(Store &store, const std::string &alias, std::string_view content,
                     int64_t expiry_ms);
vyn_error_t blob_update(Store &store, const std::string &alias, std::string_view content,
                        int64_t expiry_ms);
vyn_error_t blob_get(const Entries &entries, const std::string &alias, int64_t now, Bytes &content);
vyn_error_t blob_get_and_remove(Store &store, const std::string &alias, Bytes &content);
vyn_error_t blob_get_and_update(Store &store, const std::string &alias, std::string_view content,
                                int64_t expiry_ms, Bytes &old_content);
// `current` is filled only with VYN_UNMATCHED_CONTENT.
vyn_error_t blob_compare_and_swap(Store &store, const std::string &alias, std::string_view content,
                                  std::string_view comparand, int64_t expiry_ms, Bytes &current);
vyn_error_t blob_remove_if(Store &store, const std::string &alias, std::string_view comparand);
vyn_error_t int_put(Store &store, const std::string &alias, int64_t value, int64_t expiry_ms);
vyn_error_t int_update(Store &store, const std::string &alias, int64_t value, int64_t expiry_ms);
vyn_error_t int_get(const Entries &entries, const std::string &alias, int64_t now, int64_t &value);
vyn_error_t int_add(Store &store, const std::string &alias, int64_t addend, int64_t &result);

// Tags. Names are checked by the caller.
vyn_error_t attach_tags(Store &store, const std::string &alias,
                        const std::vector<std::string> &tags);
vyn_error_t detach_tag(Store &store, const std::string &alias, const std::string &tag);
vyn_error_t has_tag(const Entries &entries, const std::string &alias, const std::string &tag,
                    int64_t now);
vyn_error_t tags_of(const Entries &entries, const std::string &alias, int64_t now,
                    std::vector<std::string> &tags);
vyn_error_t tagged_with(const Entries &entries, const std::string &tag, int64_t now,
                        std::vector<std::string> &aliases);

// The metadata record of a live entry.
vyn_error_t entry_metadata(const Entries &entries, const std::string &alias, int64_t now,
                           vyn_entry_metadata_t &metadata);

} // namespace vyn

#endif
