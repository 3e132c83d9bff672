// The steps the exported entry, blob and integer calls share: argument
// checks, running an operation under the cluster's lock, reclaiming expired
// entries, and naming the alias in the last error.
#ifndef VYN_ENTRY_CALLS_H
#define VYN_ENTRY_CALLS_H

#include "calls.h"
#include "errors.h"
#include "logging.h"
#include "store.h"

#include <memory>
#include <string>

namespace vyn {

// Sets the reason beside a refusal of the caller's arguments.
inline vyn_error_t refuse(Call &call, vyn_error_t code, const char *detail) {
    call.detail = detail;
    return code;
}

// The texts of refusals are made out of line, so that the checks on the
// path of every call stay small enough to inline.
[[gnu::cold, gnu::noinline]] inline void describe_alias(Call &call, const char *alias,
                                                        const char *what) {
    call.detail = std::string(what) + (alias == nullptr ? " is null" : " is empty");
}

[[gnu::cold, gnu::noinline]] inline void describe_bytes(Call &call, const char *what) {
    call.detail = std::string(what) + " is null with a non-zero length";
}

[[gnu::cold, gnu::noinline]] inline void describe_names(Call &call, const char *alias,
                                                        const char *tag) {
    if (alias != nullptr) {
        call.detail = "alias " + printable(alias);
    }
    if (tag != nullptr) {
        call.detail += (alias != nullptr ? ", tag " : "tag ") + printable(tag);
    }
}

// `what` names the argument ("alias", "tag").
inline vyn_error_t require_alias(Call &call, const char *alias, const char *what) {
    vyn_error_t refused = check_alias(alias);
    if (refused) {
        describe_alias(call, alias, what);
    }
    return refused;
}

inline vyn_error_t require_bytes(Call &call, const void *data, uint64_t length, const char *what) {
    if (valid_bytes(data, length)) {
        return VYN_SUCCESS;
    }
    describe_bytes(call, what);
    return VYN_INVALID_ARGUMENT;
}

// Names the entry (and tag) in the last error of a failed call; answers
// pass through. Either name may be null.
inline vyn_error_t about(Call &call, vyn_error_t code, const char *alias,
                         const char *tag = nullptr) {
    if (is_failure(code) && call.detail.empty()) {
        describe_names(call, alias, tag);
    }
    return code;
}

inline vyn_error_t no_inputs() {
    return VYN_SUCCESS;
}

// Session, alias and cluster, in the order every entry call checks them;
// `inputs()` checks the call's other arguments between the alias and the
// cluster. `what` names the alias argument.
template <typename Inputs>
vyn_error_t open_entry_call(Call &call, const char *alias, const char *what, Inputs &&inputs,
                            Cluster *&cluster) {
    if (vyn_error_t refused = require_session(call)) {
        return refused;
    }
    if (vyn_error_t refused = require_alias(call, alias, what)) {
        return refused;
    }
    if (vyn_error_t refused = inputs()) {
        return refused;
    }
    return require_cluster(call, cluster);
}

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
