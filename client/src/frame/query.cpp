// vyn_query: runs a statement of the query language, or hands out the
// result test control programmed for it.
#include "calls.h"
#include "errors.h"
#include "logging.h"
#include "engine.h"
#include "query_result.h"
#include "release.h"
#if VYN_TEST_CONTROL
#include "query_programmed.h"
#endif

#include <cstring>

using namespace vyn;

vyn_error_t vyn_query(vyn_handle_t handle, const char *query, vyn_query_result_t **result) {
    return api_call(
        "vyn_query", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("query", query),
                        arg_pointer("result", result)};
        },
        [&](Call &call) -> vyn_error_t {
            // Cleared ahead of every check, so each early return leaves null instead of a stale
            // result.
            if (result != nullptr) {
                *result = nullptr;
            }
            // Has to precede the read of the session's serial below.
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            if (query == nullptr || result == nullptr) {
                call.detail = query == nullptr ? "the query is null" : "result is null";
                return VYN_INVALID_ARGUMENT;
            }
            const uint64_t owner = call.session->serial;
#if VYN_TEST_CONTROL
            ProgrammedResult programmed;
            // Asked before the engine is required, so a programmed result is served even on a
            // handle that has no engine to offer.
            if (take_programmed_result(programmed)) {
                // Code and result are independent: a programmed failure may still carry a result.
                if (programmed.has_result) {
                    *result = hand_out_result(owner, programmed.builder.finish(programmed.scanned));
                }
                return programmed.code;
            }
#endif
            Engine *engine = nullptr;
            if (vyn_error_t refused = require_engine(call, engine)) {
                return refused;
            }
            // Owns the result until it is handed out, so an early return or a withheld result
            // frees it.
            std::unique_ptr<ResultBlock> block;
            vyn_error_t code = engine->query(std::string_view(query), call.detail, block);
            // Any code but VYN_SUCCESS, even one of severity 0, goes back without a result.
            if (code != VYN_SUCCESS) {
                return code;
            }
            // An injected failure that let the work run must not leave a
            // result the caller, seeing the failure, would never give back.
            if (block && !is_failure(injected_result(call, VYN_SUCCESS))) {
                // Logged before the hand-over, because the move below leaves block empty.
                log(VYN_LOG_DEBUG, "query returned ", block->header.row_count, " rows of ",
                    block->header.column_count, " columns");
                *result = hand_out_result(owner, std::move(block));
            }
            // Also reached when the engine produced no block: the call succeeds and *result stays
            // null.
            return VYN_SUCCESS;
        });
}
