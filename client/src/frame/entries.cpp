// Entries of any kind: removal, metadata, expiry and tags.
#include "entry_calls.h"
#include "release.h"

#include <vector>

using namespace vyn;

namespace {

// Gives vyn_expires_at and vyn_expires_from_now one path; they differ just in from_now. Nothing
// here looks at the sign or range of expiry_ms, so whatever engine.expire() answers is the
// verdict, and entry_call() adds the alias to a failure that came without a detail.
vyn_error_t change_expiry(Call &call, const char *alias, int64_t expiry_ms, bool from_now) {
    return entry_call(call, alias, no_inputs,
                      [&](Engine &engine, const std::string &key, std::string &detail) {
                          return engine.expire(key, expiry_ms, from_now, detail);
                      });
}

// The calls naming an entry and a tag: op(Engine &, alias, tag, detail).
template <typename Op>
vyn_error_t tag_call(Call &call, const char *alias, const char *tag, Op &&op) {
    Engine *engine = nullptr;
    // Tags go through the same check as aliases, with "tag" naming the argument in the refusal, as
    // in "tag is null". The check runs after the alias check and before the engine is looked up,
    // so a call with both names null is refused for its alias.
    auto inputs = [&] { return require_alias(call, tag, "tag"); };
    if (vyn_error_t refused = open_entry_call(call, alias, "alias", inputs, engine)) {
        return refused;
    }
    // Both names have passed their checks by now. Building a std::string from a null pointer is
    // undefined, so these copies must stay below the early return.
    vyn_error_t result = op(*engine, std::string(alias), std::string(tag), call.detail);
    // A failure without a detail gets both names: alias "a" and tag "t" give "alias a, tag t". A
    // detail the engine wrote itself is kept.
    return about(call, result, alias, tag);
}

// get_tags and get_tagged: names found by find(engine, name, names, detail).
template <typename Find>
vyn_error_t hand_out_names(Call &call, const char *name, bool of_tag, const char *const **names,
                           uint64_t *count, Find &&find) {
    Engine *engine = nullptr;
    // Run by open_entry_call() once the name is accepted. It guarantees that names and count can
    // be written through further down.
    auto inputs = [&] {
        return names == nullptr || count == nullptr
                   ? refuse(call, VYN_INVALID_ARGUMENT, "an out-pointer is null")
                   : VYN_SUCCESS;
    };
    // Both outputs are cleared before the first check, so a refused or failed call leaves null and
    // 0 rather than an old pointer the caller might release again. Each is tested by itself, since
    // one may be null while the other is not.
    if (names != nullptr) {
        *names = nullptr;
    }
    if (count != nullptr) {
        *count = 0;
    }
    // The word chosen here ends up in the refusal, so vyn_get_tagged reports "tag is null" where
    // vyn_get_tags reports "alias is null".
    if (vyn_error_t refused =
            open_entry_call(call, name, of_tag ? "tag" : "alias", inputs, engine)) {
        return refused;
    }
    // Names gather in a local vector, so a lookup that fails halfway hands nothing to the caller.
    std::vector<std::string> found;
    vyn_error_t result = find(*engine, std::string(name), found, call.detail);
    // Only here do the outputs change from null and 0. The texts are handed out under the
    // session's serial, and a lookup that finds no names still succeeds, with a count of 0.
    if (result == VYN_SUCCESS) {
        *names = hand_out_texts(call.session->serial, found);
        *count = found.size();
    }
    // The position of the name decides its label in the last error: with a null alias the text
    // reads "tag x", otherwise "alias x".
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
            // The result is held back instead of returned at once, so that the removal can be
            // logged after the engine has confirmed it.
            vyn_error_t result =
                entry_call(call, alias, no_inputs,
                           [&](Engine &engine, const std::string &key, std::string &detail) {
                               return engine.remove(key, detail);
                           });
            // log() evaluates its arguments even with no callback registered. Asking log_enabled()
            // first spares each removal the scan and copy that printable() makes of the alias.
            if (result == VYN_SUCCESS && log_enabled()) {
                log(VYN_LOG_DEBUG, "removed entry ", printable(alias));
            }
            return result;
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
            // Zeroed before any work, so the caller's struct holds no old values even if an
            // exception ends the call before the copy below.
            if (metadata != nullptr) {
                *metadata = vyn_entry_metadata_t{};
            }
            auto inputs = [&] {
                return metadata == nullptr ? refuse(call, VYN_INVALID_ARGUMENT, "metadata is null")
                                           : VYN_SUCCESS;
            };
            // The engine fills this local, and the caller's struct is written once, after the
            // engine call has returned.
            vyn_entry_metadata_t found{};
            vyn_error_t result =
                entry_call(call, alias, inputs,
                           [&](Engine &engine, const std::string &key, std::string &detail) {
                               return engine.metadata(key, found, detail);
                           });
            // Reached on failure too, with found still zeroed if a check refused the call. The
            // null test is needed again because a null metadata is refused inside entry_call(),
            // which returns here instead of leaving the function.
            if (metadata != nullptr) {
                *metadata = found;
            }
            return result;
        });
}

vyn_error_t vyn_expires_at(vyn_handle_t handle, const char *alias, int64_t expiry_ms) {
    return api_call(
        "vyn_expires_at", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_int("expiry_ms", expiry_ms)};
        },
        [&](Call &call) { return change_expiry(call, alias, expiry_ms, false); });
}

// Shares its checks and error texts with vyn_expires_at through change_expiry(); a rule added
// there holds for both.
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
            // The single tag travels as a list of one, so this call and vyn_attach_tags end in the
            // same engine function. Going through tag_call() lets a failure name the tag as well
            // as the alias.
            return tag_call(
                call, alias, tag,
                [](Engine &engine, const std::string &key, const std::string &name,
                   std::string &detail) { return engine.attach_tags(key, {name}, detail); });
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
            // Filled by inputs and read by the engine callback, both by reference. This relies on
            // entry_call() running the checks before the operation.
            std::vector<std::string> names;
            auto inputs = [&]() -> vyn_error_t {
                // A null array is accepted when count is 0; the engine then receives an empty
                // list.
                if (tags == nullptr && count != 0) {
                    return refuse(call, VYN_INVALID_ARGUMENT, "tags is null");
                }
                names.reserve(count);
                for (uint64_t n = 0; n < count; ++n) {
                    // Each tag is checked and copied before the engine is reached, so one bad tag
                    // refuses the whole batch: {"a", null} with a count of 2 attaches nothing and
                    // reports "a tag is null".
                    if (vyn_error_t refused = require_alias(call, tags[n], "a tag")) {
                        return refused;
                    }
                    names.emplace_back(tags[n]);
                }
                return VYN_SUCCESS;
            };
            return entry_call(call, alias, inputs,
                              [&](Engine &engine, const std::string &key, std::string &detail) {
                                  return engine.attach_tags(key, names, detail);
                              });
        });
}

vyn_error_t vyn_detach_tag(vyn_handle_t handle, const char *alias, const char *tag) {
    return api_call(
        "vyn_detach_tag", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_text("tag", tag)};
        },
        [&](Call &call) {
            return tag_call(
                call, alias, tag,
                [](Engine &engine, const std::string &key, const std::string &name,
                   std::string &detail) { return engine.detach_tag(key, name, detail); });
        });
}

vyn_error_t vyn_has_tag(vyn_handle_t handle, const char *alias, const char *tag) {
    return api_call(
        "vyn_has_tag", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_text("tag", tag)};
        },
        [&](Call &call) {
            // The answer is the status code itself, as there is no out-parameter. about() leaves
            // severity 0 codes without a detail, so a plain answer does not look like an error.
            return tag_call(call, alias, tag,
                            [](Engine &engine, const std::string &key, const std::string &name,
                               std::string &detail) { return engine.has_tag(key, name, detail); });
        });
}

vyn_error_t vyn_get_tags(vyn_handle_t handle, const char *alias, const char *const **tags,
                         uint64_t *count) {
    return api_call(
        "vyn_get_tags", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_pointer("tags", tags), arg_pointer("count", count)};
        },
        [&](Call &call) {
            return hand_out_names(
                call, alias, false, tags, count,
                [](Engine &engine, const std::string &key, std::vector<std::string> &names,
                   std::string &detail) { return engine.tags_of(key, names, detail); });
        });
}

vyn_error_t vyn_get_tagged(vyn_handle_t handle, const char *tag, const char *const **aliases,
                           uint64_t *count) {
    return api_call(
        "vyn_get_tagged", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("tag", tag),
                        arg_pointer("aliases", aliases), arg_pointer("count", count)};
        },
        [&](Call &call) {
            // The lookup runs the other way round from vyn_get_tags: the lambda's key holds the
            // tag, and names receives the aliases carrying it. The true makes error texts call the
            // argument a tag.
            return hand_out_names(
                call, tag, true, aliases, count,
                [](Engine &engine, const std::string &key, std::vector<std::string> &names,
                   std::string &detail) { return engine.tagged_with(key, names, detail); });
        });
}
