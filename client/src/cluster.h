// The embedded in-process cluster every valid URI designates.
#ifndef VYN_CLUSTER_H
#define VYN_CLUSTER_H

#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Aliases are short: eight bytes at a time, folded by multiplication, cost a
// fraction of the general-purpose string hash on the path of every call.
struct AliasHash {
    std::size_t operator()(const std::string &alias) const noexcept {
        const char *p = alias.data();
        std::size_t n = alias.size();
        uint64_t h = 0x9e3779b97f4a7c15u ^ n;
        if (n >= 8) {
            const char *last = p + n - 8;
            for (; p < last; p += 8) {
                h = fold(h ^ load(p, 8));
            }
            return fold(h ^ load(last, 8)); // overlaps the word before
        }
        // Whole loads only: a word assembled byte by byte on the stack
        // stalls the load that reads it back.
        uint64_t word = n >= 4  ? load(p, 4) | load(p + n - 4, 4) << 32
                        : n > 0 ? uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 |
                                      uint8_t(p[n - 1])
                                : 0;
        return fold(h ^ word);
    }
    static uint64_t load(const char *p, std::size_t size) {
        uint64_t word = 0;
        size == 8 ? std::memcpy(&word, p, 8) : std::memcpy(&word, p, 4);
        return word;
    }
    static uint64_t fold(uint64_t x) {
        __uint128_t product = static_cast<__uint128_t>(x) * 0xa0761d6478bd642fu;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }
};

// Hashed: every call looks an alias up, and nothing needs them in order.
// Entries never move once made, so Entry pointers outlive later inserts.
using Entries = std::unordered_map<std::string, Entry, AliasHash>;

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

// The cluster of that identity, made on first use. Clusters live as long as
// the process, so data outlives every handle connected to it.
std::shared_ptr<Cluster> cluster_for(const std::string &identity);

} // namespace vyn

#endif
