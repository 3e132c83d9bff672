// The steps the exported entry, blob and integer calls share: argument
// checks, handing the call to the handle's engine, and naming the alias in
// the last error.
#ifndef VYN_ENTRY_CALLS_H
#define VYN_ENTRY_CALLS_H

#include "calls.h"
#include "errors.h"
#include "logging.h"
#include "engine.h"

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

// Session, alias and engine, in the order every entry call checks them;
// `inputs()` checks the call's other arguments between the alias and the
// engine. `what` names the alias argument.
template <typename Inputs>
vyn_error_t open_entry_call(Call &call, const char *alias, const char *what, Inputs &&inputs,
                            Engine *&engine) {
    if (vyn_error_t refused = require_session(call)) {
        return refused;
    }
    if (vyn_error_t refused = require_alias(call, alias, what)) {
        return refused;
    }
    if (vyn_error_t refused = inputs()) {
        return refused;
    }
    return require_engine(call, engine);
}

// op(Engine &, alias, detail) after the checks of open_entry_call().
template <typename Inputs, typename Op>
vyn_error_t entry_call(Call &call, const char *alias, Inputs &&inputs, Op &&op) {
    Engine *engine = nullptr;
    if (vyn_error_t refused = open_entry_call(call, alias, "alias", inputs, engine)) {
        return refused;
    }
    vyn_error_t result = op(*engine, std::string(alias), call.detail);
    return about(call, result, alias);
}

} // namespace vyn

#endif
