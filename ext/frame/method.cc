#include "method.h"
#include "exceptions.h"

namespace {

/* Runs `step` as the outermost method: the lines it held are written when
 * it returns, and also when it bails out, before the bailout goes on. */
template <typename Step> void run_outermost(Step step) {
    VYNBASE_G(in_method) = 1;
    bool bailed_out = false;
    zend_try {
        step();
        write_held_lines_if_any();
    }
    zend_catch {
        bailed_out = true;
    }
    zend_end_try();
    if (UNEXPECTED(bailed_out)) {
        write_held_lines_if_any();
        VYNBASE_G(in_method) = 0;
        zend_bailout();
    }
    VYNBASE_G(in_method) = 0;
}

} // namespace

void run_outermost_method(zif_handler method, INTERNAL_FUNCTION_PARAMETERS) {
    run_outermost([&] { method(INTERNAL_FUNCTION_PARAM_PASSTHRU); });
}

void throw_attempt_failure(vyn_error_t code) {
    if (VYNBASE_G(in_method)) {
        throw_client_error(code);
        return;
    }
    run_outermost([code] { throw_client_error(code); });
}
