#include "method.h"

void run_outermost_method(zif_handler method, INTERNAL_FUNCTION_PARAMETERS) {
    VYNBASE_G(in_method) = 1;
    bool bailed_out = false;
    zend_try {
        method(INTERNAL_FUNCTION_PARAM_PASSTHRU);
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
