// Running work on an embedded cluster's data under its lock, with what has
// expired reclaimed on the way.
#ifndef VYN_CLUSTER_ACCESS_H
#define VYN_CLUSTER_ACCESS_H

#include "cluster.h"
#include "store.h"

#include <cstddef>

namespace vyn {

void log_reclaimed(const Cluster &cluster, std::size_t count);

// Runs op(Store &) under the cluster's exclusive lock, after reclaiming what
// has expired.
template <typename Op> vyn_error_t write_entries(Cluster &cluster, Op &&op) {
    std::size_t reclaimed = 0;
    vyn_error_t result = cluster.write_with_expiries([&](Entries &entries, Expiries &expiries) {
        Store store{entries, expiries, now_ms()};
        reclaimed = reclaim_expired(store);
        return op(store);
    });
    log_reclaimed(cluster, reclaimed);
    return result;
}

// Runs op(const Entries &, now) under the shared lock; reclaims afterwards
// when the read found something expired waiting.
template <typename Op> vyn_error_t read_entries(Cluster &cluster, Op &&op) {
    bool due = false;
    vyn_error_t result =
        cluster.read_with_expiries([&](const Entries &entries, const Expiries &expiries) {
            int64_t now = now_ms();
            due = reclaim_due(expiries, now);
            return op(entries, now);
        });
    if (due) {
        write_entries(cluster, [](Store &) { return VYN_SUCCESS; });
    }
    return result;
}

// read_entries() for an op that reads `now` only to tell expired entries
// from live ones. Every entry with an expiry is in the index, so with the
// index empty none can have expired and the clock is not read: 0 stands in.
template <typename Op> vyn_error_t read_unexpiring_entries(Cluster &cluster, Op &&op) {
    bool due = false;
    vyn_error_t result =
        cluster.read_with_expiries([&](const Entries &entries, const Expiries &expiries) {
            if (expiries.empty()) {
                return op(entries, int64_t{0});
            }
            int64_t now = now_ms();
            due = reclaim_due(expiries, now);
            return op(entries, now);
        });
    if (due) {
        write_entries(cluster, [](Store &) { return VYN_SUCCESS; });
    }
    return result;
}

} // namespace vyn

#endif
