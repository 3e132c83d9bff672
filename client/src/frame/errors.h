// The catalogue of status codes and their English texts.
#ifndef VYN_ERRORS_H
#define VYN_ERRORS_H

#include "vyn_api.h"

#include <cstddef>

namespace vyn {

struct ErrorInfo {
    vyn_error_t code;
    const char *name; // the macro of vyn_api.h, for diagnostics
    const char *text;
};

// Text for codes the catalogue does not know.
extern const char *const kUnknownErrorText;

const ErrorInfo *error_catalogue(std::size_t *count);

// Never null; the generic text for unknown codes.
const char *error_text(vyn_error_t code);

// Failures that are the ordinary answer to what the caller asked: no
// such entry, one already there, an empty range.
inline bool is_ordinary_outcome(vyn_error_t code) {
    return code == VYN_ALIAS_NOT_FOUND || code == VYN_ALIAS_ALREADY_EXISTS ||
           code == VYN_EMPTY_RANGE;
}

// Severity 0 codes are answers (e.g. "created"), not failures.
inline bool is_failure(vyn_error_t code) {
    return (code & VYN_SEVERITY_MASK) != 0;
}

} // namespace vyn

#endif
