// The data of an embedded cluster, held in this process.
#ifndef VYN_CLUSTER_H
#define VYN_CLUSTER_H

#include "entry_map.h"
#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace vyn {

struct TimeSeries; // columns and rows of a time-series entry (timeseries.h)

// One entry of a cluster. `type` (VYN_ENTRY_*) says which of the data
// members is meaningful.
struct Entry {
    int32_t type = VYN_ENTRY_BLOB;
    std::string content;          // blob bytes
    int64_t integer = 0;          // integer value
    std::set<std::string> tags;   // tags attached to this entry
    std::set<std::string> tagged; // VYN_ENTRY_TAG: aliases of the entries carrying it
    int64_t creation_ms = 0;
    int64_t modification_ms = 0;
    int64_t expiry_ms = 0;              // 0: never expires
    std::shared_ptr<TimeSeries> series; // VYN_ENTRY_TIMESERIES
};

// Hashed: every call looks an alias up, and nothing needs them in order.
// Entries never move once made, so Entry pointers outlive later inserts.
using Entries = AliasMap<Entry>;

// (expiry_ms, alias) of the entries that expire, soonest first, so a write
// reclaims what is due without a scan. A pair may be stale (its entry since
// removed, purged or given another expiry): it is checked against the entry
// when due.
using Expiries = std::set<std::pair<int64_t, std::string>>;

class Cluster {
  public:
    explicit Cluster(std::string name) : name_(std::move(name)) {}
    Cluster(const Cluster &) = delete;
    Cluster &operator=(const Cluster &) = delete;

    // The identity, e.g. "vyn://a:1,b:2".
    const std::string &name() const { return name_; }

    // Runs f(const Entries &) under a shared lock and returns its result.
    template <typename F> auto read(F &&f) const {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return f(static_cast<const Entries &>(entries_));
    }

    // Runs f(Entries &) under the exclusive lock and returns its result.
    template <typename F> auto write(F &&f) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        return f(entries_);
    }

    // The same, with the expiry index beside the entries.
    template <typename F> auto read_with_expiries(F &&f) const {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        return f(static_cast<const Entries &>(entries_), static_cast<const Expiries &>(expiries_));
    }
    template <typename F> auto write_with_expiries(F &&f) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        return f(entries_, expiries_);
    }

    void purge();

  private:
    const std::string name_;
    mutable std::shared_mutex mutex_;
    Entries entries_;
    Expiries expiries_;
};

} // namespace vyn

#endif
