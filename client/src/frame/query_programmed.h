// Query results test control programs for the next vyn_query calls.
#ifndef VYN_QUERY_PROGRAMMED_H
#define VYN_QUERY_PROGRAMMED_H

#include "query_result.h"
#include "vyn_api.h"

#include <cstdint>

namespace vyn {

// A result programmed by test control for a coming vyn_query call.
struct ProgrammedResult {
    vyn_error_t code = VYN_SUCCESS;
    bool has_result = false;
    uint64_t scanned = 0;
    ResultBuilder builder;
};

// Oldest first; false when none is waiting.
bool take_programmed_result(ProgrammedResult &out);
void clear_programmed_results();

} // namespace vyn

#endif
