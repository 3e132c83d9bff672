// Blob and integer entries.
#include "entry_calls.h"

using namespace vyn;

namespace {

// Out-pointers are cleared before any check, so that a refusal leaves them
// null/0 too; null ones are refused among the arguments.
template <typename... Out> void clear(Out *...out) {
    ((out != nullptr ? void(*out = Out()) : void()), ...);
}

// Meant to run among the input checks of an entry call, after clear() has skipped the null
// pointers. The fold is true if at least one pointer is null; the message does not say which.
template <typename... Out> vyn_error_t require_out(Call &call, const Out *...out) {
    return ((out == nullptr) || ...) ? refuse(call, VYN_INVALID_ARGUMENT, "an out-pointer is null")
                                     : VYN_SUCCESS;
}

// Passes a result on to the caller's out-pointers. With no data it does nothing, and they keep the
// null/0 from clear(). It dereferences them and call.session unchecked, so `bytes` may hold data
// only if the operation ran, which takes a session and out-pointers that passed require_out.
void hand_out_to(const Call &call, Bytes bytes, const void **content, uint64_t *length) {
    if (bytes.data) {
        *length = bytes.size;
        *content = hand_out_copy(call.session->serial, std::move(bytes));
    }
}

} // namespace

// Shows the shape the other calls here share. api_call gets the function's name, the handle, a
// lambda that lists the arguments and a lambda that does the work. The arguments are listed in a
// lambda so that the list is built only if api_call asks for it. The work goes to entry_call, with
// one lambda checking the inputs and one running the operation on the engine.
vyn_error_t vyn_blob_put(vyn_handle_t handle, const char *alias, const void *content,
                         uint64_t content_length, int64_t expiry_ms) {
    return api_call(
        "vyn_blob_put", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_bytes("content", content, content_length),
                        arg_int("expiry_ms", expiry_ms)};
        },
        [&](Call &call) {
            return entry_call(
                call, alias,
                [&] { return require_bytes(call, content, content_length, "content"); },
                [&](Engine &engine, const std::string &key, std::string &detail) {
                    // The engine gets a view of the caller's memory, not a copy made here, so
                    // `content` must stay valid and unchanged until the call returns.
                    return engine.blob_put(key, bytes_view(content, content_length), expiry_ms,
                                           detail);
                });
        });
}

// Takes the same arguments and makes the same checks as vyn_blob_put. Only the engine operation
// differs, so a change to the checks of one most likely belongs in the other too.
vyn_error_t vyn_blob_update(vyn_handle_t handle, const char *alias, const void *content,
                            uint64_t content_length, int64_t expiry_ms) {
    return api_call(
        "vyn_blob_update", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_bytes("content", content, content_length),
                        arg_int("expiry_ms", expiry_ms)};
        },
        [&](Call &call) {
            return entry_call(
                call, alias,
                [&] { return require_bytes(call, content, content_length, "content"); },
                [&](Engine &engine, const std::string &key, std::string &detail) {
                    return engine.blob_update(key, bytes_view(content, content_length), expiry_ms,
                                              detail);
                });
        });
}

// On success with content, `*content` points at a copy made by hand_out_copy under the session's
// serial, not at memory of the engine.
vyn_error_t vyn_blob_get(vyn_handle_t handle, const char *alias, const void **content,
                         uint64_t *content_length) {
    return api_call(
        "vyn_blob_get", handle,
        [&] {
            // The out-pointers are listed as pointers, not by what they point at, which holds no
            // result yet.
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_pointer("content", content),
                        arg_pointer("content_length", content_length)};
        },
        [&](Call &call) {
            // Declared outside entry_call so that the content outlives the operation and can be
            // handed out after entry_call has returned.
            Bytes found;
            clear(content, content_length);
            vyn_error_t result = entry_call(
                call, alias, [&] { return require_out(call, content, content_length); },
                [&](Engine &engine, const std::string &key, std::string &detail) {
                    return engine.blob_get(key, found, detail);
                });
            // Runs whatever the result is. After a refusal `found` is still empty, so this leaves
            // the null/0 in place.
            hand_out_to(call, std::move(found), content, content_length);
            return result;
        });
}

// The same path as vyn_blob_get, with an engine operation that also removes the entry. Reading and
// removing are one engine call; splitting them here would let another client change the entry in
// between.
vyn_error_t vyn_blob_get_and_remove(vyn_handle_t handle, const char *alias, const void **content,
                                    uint64_t *content_length) {
    return api_call(
        "vyn_blob_get_and_remove", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_pointer("content", content),
                        arg_pointer("content_length", content_length)};
        },
        [&](Call &call) {
            // Once the operation has removed the entry, this holds the content until it is handed
            // out.
            Bytes found;
            clear(content, content_length);
            vyn_error_t result = entry_call(
                call, alias, [&] { return require_out(call, content, content_length); },
                [&](Engine &engine, const std::string &key, std::string &detail) {
                    return engine.blob_get_and_remove(key, found, detail);
                });
            hand_out_to(call, std::move(found), content, content_length);
            return result;
        });
}

// Combines the input side of vyn_blob_update with the output side of vyn_blob_get: the new content
// goes in as a view, and the previous content comes back as a copy.
vyn_error_t vyn_blob_get_and_update(vyn_handle_t handle, const char *alias, const void *content,
                                    uint64_t content_length, int64_t expiry_ms,
                                    const void **old_content, uint64_t *old_content_length) {
    return api_call(
        "vyn_blob_get_and_update", handle,
        [&] {
            return Args{arg_handle("handle", handle),
                        arg_text("alias", alias),
                        arg_bytes("content", content, content_length),
                        arg_int("expiry_ms", expiry_ms),
                        arg_pointer("old_content", old_content),
                        arg_pointer("old_content_length", old_content_length)};
        },
        [&](Call &call) {
            Bytes old;
            clear(old_content, old_content_length);
            // The return type is spelled out because the lambda has two return statements, whose
            // types would otherwise have to be deduced alike. The content is checked first, so
            // when it and an out-pointer are both bad, the content is what gets reported.
            auto inputs = [&]() -> vyn_error_t {
                if (vyn_error_t refused = require_bytes(call, content, content_length, "content")) {
                    return refused;
                }
                return require_out(call, old_content, old_content_length);
            };
            vyn_error_t result = entry_call(
                call, alias, inputs,
                [&](Engine &engine, const std::string &key, std::string &detail) {
                    return engine.blob_get_and_update(key, bytes_view(content, content_length),
                                                      expiry_ms, old, detail);
                });
            hand_out_to(call, std::move(old), old_content, old_content_length);
            return result;
        });
}

// Hands the engine both the new content and the comparand in a single operation. The comparison
// must not be done here from an earlier read, or the entry could change before the write.
vyn_error_t vyn_blob_compare_and_swap(vyn_handle_t handle, const char *alias, const void *content,
                                      uint64_t content_length, const void *comparand,
                                      uint64_t comparand_length, int64_t expiry_ms,
                                      const void **current_content,
                                      uint64_t *current_content_length) {
    return api_call(
        "vyn_blob_compare_and_swap", handle,
        [&] {
            return Args{arg_handle("handle", handle),
                        arg_text("alias", alias),
                        arg_bytes("content", content, content_length),
                        arg_bytes("comparand", comparand, comparand_length),
                        arg_int("expiry_ms", expiry_ms),
                        arg_pointer("current_content", current_content),
                        arg_pointer("current_content_length", current_content_length)};
        },
        [&](Call &call) {
            Bytes current;
            clear(current_content, current_content_length);
            auto inputs = [&]() -> vyn_error_t {
                if (vyn_error_t refused = require_bytes(call, content, content_length, "content")) {
                    return refused;
                }
                // Content, comparand and out-pointers are checked in this order, and the first
                // refusal is the one returned. The name passed along tells the two buffers apart.
                if (vyn_error_t refused =
                        require_bytes(call, comparand, comparand_length, "comparand")) {
                    return refused;
                }
                return require_out(call, current_content, current_content_length);
            };
            vyn_error_t result = entry_call(
                call, alias, inputs,
                [&](Engine &engine, const std::string &key, std::string &detail) {
                    return engine.blob_compare_and_swap(key, bytes_view(content, content_length),
                                                        bytes_view(comparand, comparand_length),
                                                        expiry_ms, current, detail);
                });
            // Not tied to success: if the engine fills `current` along with another result code,
            // the caller receives both the code and the content.
            hand_out_to(call, std::move(current), current_content, current_content_length);
            return result;
        });
}

// Has no out-pointers, so there is nothing to clear or hand out, and the result code is all the
// caller learns.
vyn_error_t vyn_blob_remove_if(vyn_handle_t handle, const char *alias, const void *comparand,
                               uint64_t comparand_length) {
    return api_call(
        "vyn_blob_remove_if", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_bytes("comparand", comparand, comparand_length)};
        },
        [&](Call &call) {
            return entry_call(
                call, alias,
                [&] { return require_bytes(call, comparand, comparand_length, "comparand"); },
                [&](Engine &engine, const std::string &key, std::string &detail) {
                    return engine.blob_remove_if(key, bytes_view(comparand, comparand_length),
                                                 detail);
                });
        });
}

// Integers travel by value, so there is no buffer to check and no_inputs stands in for the check.
// The full range of `value` and `expiry_ms` is passed on to the engine unexamined.
vyn_error_t vyn_int_put(vyn_handle_t handle, const char *alias, int64_t value, int64_t expiry_ms) {
    return api_call(
        "vyn_int_put", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_int("value", value), arg_int("expiry_ms", expiry_ms)};
        },
        [&](Call &call) {
            return entry_call(call, alias, no_inputs,
                              [&](Engine &engine, const std::string &key, std::string &detail) {
                                  return engine.int_put(key, value, expiry_ms, detail);
                              });
        });
}

// Differs from vyn_int_put only in the engine operation it runs.
vyn_error_t vyn_int_update(vyn_handle_t handle, const char *alias, int64_t value,
                           int64_t expiry_ms) {
    return api_call(
        "vyn_int_update", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_int("value", value), arg_int("expiry_ms", expiry_ms)};
        },
        [&](Call &call) {
            return entry_call(call, alias, no_inputs,
                              [&](Engine &engine, const std::string &key, std::string &detail) {
                                  return engine.int_update(key, value, expiry_ms, detail);
                              });
        });
}

// Needs no hand-out step: an integer is written straight into the caller's variable, so there is
// no memory to own or release.
vyn_error_t vyn_int_get(vyn_handle_t handle, const char *alias, int64_t *value) {
    return api_call(
        "vyn_int_get", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_pointer("value", value)};
        },
        [&](Call &call) {
            // Sets `*value` to 0 before the checks, so after a refused alias the caller reads 0
            // and not an old number. The code must be looked at to tell this from a stored 0.
            clear(value);
            auto inputs = [&] { return require_out(call, value); };
            return entry_call(call, alias, inputs,
                              [&](Engine &engine, const std::string &key, std::string &detail) {
                                  // Dereferences `value` without a test, relying on `inputs`
                                  // having refused a null one before the operation runs.
                                  return engine.int_get(key, *value, detail);
                              });
        });
}

// The addition is done inside the engine as one operation. Building it from vyn_int_get and
// vyn_int_put would lose updates when two callers add at once.
vyn_error_t vyn_int_add(vyn_handle_t handle, const char *alias, int64_t addend, int64_t *result) {
    return api_call(
        "vyn_int_add", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("alias", alias),
                        arg_int("addend", addend), arg_pointer("result", result)};
        },
        [&](Call &call) {
            clear(result);
            auto inputs = [&] { return require_out(call, result); };
            return entry_call(call, alias, inputs,
                              [&](Engine &engine, const std::string &key, std::string &detail) {
                                  // `*result` is written by the engine directly, which again
                                  // depends on require_out having run first.
                                  return engine.int_add(key, addend, *result, detail);
                              });
        });
}
