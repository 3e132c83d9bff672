// Entries of any kind: removal, metadata, expiry and tags.
#include "entry_calls.h"
#include "release.h"

#include <vector>

namespace vyn {

void log_reclaimed(const Cluster &cluster, std::size_t count) {
    // Silent for 0, so a caller can pass on its count without testing it.
    if (count != 0) {
        log(VYN_LOG_DEBUG, "reclaimed ", count, " expired entries of ", cluster.name());
    }
}

} // namespace vyn

using namespace vyn;

namespace {

// Serves both expiry calls: expiry_ms is an absolute time, or a distance from the write's own
// clock when from_now is set. The time is worked out inside the write, so the range check, the
// lookup and the new expiry all use the same store.now.
vyn_error_t change_expiry(Call &call, const char *alias, int64_t expiry_ms, bool from_now) {
    Cluster *cluster = nullptr;
    if (vyn_error_t refused = open_entry_call(call, alias, "alias", no_inputs, cluster)) {
        return refused;
    }
    // Made only after the refusal check, since a std::string cannot be built from a null pointer.
    std::string key = alias;
    vyn_error_t result = write_entries(*cluster, [&](Store &store) {
        int64_t when = expiry_ms;
        if (from_now) {
            // A negative distance would end before now, so it gets the same code as an absolute
            // time that has passed.
            if (expiry_ms < 0) {
                return VYN_EXPIRY_IN_PAST;
            }
            // With store.now = 1000, a distance of 500 gives when = 1500. A distance near the top
            // of int64_t would wrap to a negative time, so the overflow is refused and call.detail
            // says why.
            if (__builtin_add_overflow(store.now, expiry_ms, &when)) {
                call.detail = "the expiry is beyond the range of the clock";
                return VYN_INVALID_ARGUMENT;
            }
        } else if (vyn_error_t refused = check_expiry(when, store.now)) {
            return refused;
        }
        // The expiry is judged before the lookup, so a bad one is reported even when the alias
        // does not exist.
        Entry *entry = find_live(store, key);
        if (entry == nullptr) {
            return VYN_ALIAS_NOT_FOUND;
        }
        // Goes through set_expiry() rather than writing entry->expiry_ms, because the expiry index
        // must change with the entry.
        set_expiry(store, key, *entry, when);
        return VYN_SUCCESS;
    });
    return about(call, result, alias);
}

// The calls naming an entry and a tag; op(Store &, alias, tag) under the
// exclusive lock.
template <typename Op>
vyn_error_t tag_write(Call &call, const char *alias, const char *tag, Op &&op) {
    Cluster *cluster = nullptr;
    // Checks the tag as part of opening the call; the copy into name below relies on it having
    // refused a null tag.
    auto inputs = [&] { return require_alias(call, tag, "tag"); };
    if (vyn_error_t refused = open_entry_call(call, alias, "alias", inputs, cluster)) {
        return refused;
    }
    std::string key = alias;
    std::string name = tag;
    vyn_error_t result =
        write_entries(*cluster, [&](Store &store) { return op(store, key, name); });
    return about(call, result, alias, tag);
}

// get_tags and get_tagged: names found by find(entries, name, now, names).
template <typename Find>
vyn_error_t hand_out_names(Call &call, const char *name, bool of_tag, const char *const **names,
                           uint64_t *count, Find &&find) {
    Cluster *cluster = nullptr;
    // Both out-pointers are required, and the unguarded writes after the read depend on this
    // check.
    auto inputs = [&] {
        return names == nullptr || count == nullptr
                   ? refuse(call, VYN_INVALID_ARGUMENT, "an out-pointer is null")
                   : VYN_SUCCESS;
    };
    // The outputs are cleared before anything can be refused, so a failed call leaves null and 0
    // rather than old values. Each pointer is tested on its own because the null check has not run
    // yet.
    if (names != nullptr) {
        *names = nullptr;
    }
    if (count != nullptr) {
        *count = 0;
    }
    if (vyn_error_t refused =
            open_entry_call(call, name, of_tag ? "tag" : "alias", inputs, cluster)) {
        return refused;
    }
    std::string key = name;
    // The read fills this local list, and the caller's array is made from it only after
    // read_entries() has returned.
    std::vector<std::string> found;
    vyn_error_t result = read_entries(*cluster, [&](const Entries &entries, int64_t now) {
        return find(entries, key, now, found);
    });
    // The texts are registered under the session's serial, which ties them to this handle. On any
    // other code the outputs keep their cleared values.
    if (result == VYN_SUCCESS) {
        *names = hand_out_texts(call.session->serial, found);
        *count = found.size();
    }
    // The name goes in the tag position for a tag lookup, with a null alias, so that the report
    // describes it as what it is.
    return of_tag ? about(call, result, nullptr, name) : about(call, result, name);
}

} // namespace

vyn_error_t vyn_remove(vyn_handle_t handle, const char *alias) {
    return api_call(
        "vyn_remove", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias)};
        },
        [&](Call &call) -> vyn_error_t {
            Cluster *cluster = nullptr;
            if (vyn_error_t refused = open_entry_call(call, alias, "alias", no_inputs, cluster)) {
                return refused;
            }
            std::string key = alias;
            vyn_error_t result =
                write_entries(*cluster, [&](Store &store) { return remove_entry(store, key); });
            // Logged after write_entries() has returned, because a log callback may call back into
            // the library. Testing log_enabled() first saves building the printable alias when
            // nobody listens.
            if (result == VYN_SUCCESS && log_enabled()) {
                log(VYN_LOG_DEBUG, "removed entry ", printable(alias));
            }
            return about(call, result, alias);
        });
}

vyn_error_t vyn_get_metadata(vyn_handle_t handle, const char *alias,
                             vyn_entry_metadata_t *metadata) {
    return api_call(
        "vyn_get_metadata", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_pointer("metadata", metadata)};
        },
        [&](Call &call) -> vyn_error_t {
            // Zeroed before the checks, so a refused call does not leave an earlier record in the
            // caller's struct.
            if (metadata != nullptr) {
                *metadata = vyn_entry_metadata_t{};
            }
            Cluster *cluster = nullptr;
            auto inputs = [&] {
                return metadata == nullptr ? refuse(call, VYN_INVALID_ARGUMENT, "metadata is null")
                                           : VYN_SUCCESS;
            };
            if (vyn_error_t refused = open_entry_call(call, alias, "alias", inputs, cluster)) {
                return refused;
            }
            std::string key = alias;
            // Filled during the read and copied out afterwards, so the caller's memory is not
            // written inside the read. It starts zeroed, so whatever entry_metadata() leaves unset
            // reaches the caller as zero.
            vyn_entry_metadata_t found{};
            vyn_error_t result = read_entries(*cluster, [&](const Entries &entries, int64_t now) {
                return entry_metadata(entries, key, now, found);
            });
            *metadata = found;
            return about(call, result, alias);
        });
}

// Takes ms since the Unix epoch. Here 0 removes the expiry, and any other time before now gives
// VYN_EXPIRY_IN_PAST.
vyn_error_t vyn_expires_at(vyn_handle_t handle, const char *alias, int64_t expiry_ms) {
    return api_call(
        "vyn_expires_at", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_int("expiry_ms", expiry_ms)};
        },
        [&](Call &call) { return change_expiry(call, alias, expiry_ms, false); });
}

// Unlike in vyn_expires_at(), 0 does not mean "no expiry": the sum is then the current time, which
// expired() already counts as come.
vyn_error_t vyn_expires_from_now(vyn_handle_t handle, const char *alias, int64_t expiry_ms) {
    return api_call(
        "vyn_expires_from_now", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_int("expiry_ms", expiry_ms)};
        },
        [&](Call &call) { return change_expiry(call, alias, expiry_ms, true); });
}

vyn_error_t vyn_attach_tag(vyn_handle_t handle, const char *alias, const char *tag) {
    return api_call(
        "vyn_attach_tag", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_text("tag", tag)};
        },
        [&](Call &call) {
            return tag_write(call, alias, tag,
                             [](Store &store, const std::string &key, const std::string &name) {
                                 // One tag is attached as a list of one, so it follows the same
                                 // rules as vyn_attach_tags().
                                 return attach_tags(store, key, {name});
                             });
        });
}

vyn_error_t vyn_attach_tags(vyn_handle_t handle, const char *alias, const char *const *tags,
                            uint64_t count) {
    return api_call(
        "vyn_attach_tags", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_texts("tags", tags, count), arg_uint("count", count)};
        },
        [&](Call &call) -> vyn_error_t {
            // Declared outside the check that fills it, because the write below uses the same
            // list.
            std::vector<std::string> names;
            auto inputs = [&]() -> vyn_error_t {
                // A null array is accepted with count 0: the loop does not run and attach_tags()
                // gets an empty list.
                if (tags == nullptr && count != 0) {
                    return refuse(call, VYN_INVALID_ARGUMENT, "tags is null");
                }
                // The caller's count must match the array, as it sets both the reservation and how
                // many pointers are read.
                names.reserve(count);
                for (uint64_t n = 0; n < count; ++n) {
                    // A bad tag at any position ends the call before the write starts, so the good
                    // ones ahead of it are not attached either.
                    if (vyn_error_t refused = require_alias(call, tags[n], "a tag")) {
                        return refused;
                    }
                    names.emplace_back(tags[n]);
                }
                return VYN_SUCCESS;
            };
            Cluster *cluster = nullptr;
            if (vyn_error_t refused = open_entry_call(call, alias, "alias", inputs, cluster)) {
                return refused;
            }
            std::string key = alias;
            vyn_error_t result = write_entries(
                *cluster, [&](Store &store) { return attach_tags(store, key, names); });
            // Only the alias is named in the report, since the result concerns the whole list and
            // not one tag.
            return about(call, result, alias);
        });
}

// The store's detach_tag() already takes (store, alias, tag), so it is passed to tag_write() as
// the operation without a wrapper.
vyn_error_t vyn_detach_tag(vyn_handle_t handle, const char *alias, const char *tag) {
    return api_call(
        "vyn_detach_tag", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_text("tag", tag)};
        },
        [&](Call &call) { return tag_write(call, alias, tag, detach_tag); });
}

// The answer is the returned code itself; there is no out-parameter. It checks its inputs as
// tag_write() does but goes through read_entries(), so it changes nothing and an expired entry is
// judged by the time passed in.
vyn_error_t vyn_has_tag(vyn_handle_t handle, const char *alias, const char *tag) {
    return api_call(
        "vyn_has_tag", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_text("tag", tag)};
        },
        [&](Call &call) -> vyn_error_t {
            Cluster *cluster = nullptr;
            auto inputs = [&] { return require_alias(call, tag, "tag"); };
            if (vyn_error_t refused = open_entry_call(call, alias, "alias", inputs, cluster)) {
                return refused;
            }
            std::string key = alias;
            std::string name = tag;
            vyn_error_t result = read_entries(*cluster, [&](const Entries &entries, int64_t now) {
                return has_tag(entries, key, name, now);
            });
            return about(call, result, alias, tag);
        });
}

// Shares hand_out_names() with vyn_get_tagged(): tags_of() and tagged_with() take their arguments
// in the same order, and the flag false says that the name looked up is an alias.
vyn_error_t vyn_get_tags(vyn_handle_t handle, const char *alias, const char *const **tags,
                         uint64_t *count) {
    return api_call(
        "vyn_get_tags", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_pointer("tags", tags), arg_pointer("count", count)};
        },
        [&](Call &call) { return hand_out_names(call, alias, false, tags, count, tags_of); });
}

// The reverse lookup: the tag takes the place of the alias as the name that is checked and
// searched for, and true makes messages call it a tag. A success with no matches sets count to 0.
vyn_error_t vyn_get_tagged(vyn_handle_t handle, const char *tag, const char *const **aliases,
                           uint64_t *count) {
    return api_call(
        "vyn_get_tagged", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("tag", tag),
                        arg_pointer("aliases", aliases), arg_pointer("count", count)};
        },
        [&](Call &call) { return hand_out_names(call, tag, true, aliases, count, tagged_with); });
}
