/*
 * The frame every method of the module runs in.
 *
 * Script code must not run inside a method once it has read native state:
 * an output handler that destroys the object would pull the state out from
 * under it. The log lines that client calls produce are the one way the
 * module itself would run script code (through the output), so they are held
 * and written when the outermost method returns, and also when it ends in a
 * bailout, after the engine's message and before anything else runs.
 *
 * Method tables name their methods with VYN_ME or VYN_FE_METHOD in place of
 * PHP_ME and ZEND_FENTRY.
 */
#ifndef VYN_METHOD_H
#define VYN_METHOD_H

#include "log_bridge.h"

void run_outermost_method(zif_handler method, INTERNAL_FUNCTION_PARAMETERS);

template <zif_handler method> void ZEND_FASTCALL guarded_method(INTERNAL_FUNCTION_PARAMETERS) {
    if (VYNBASE_G(in_method)) { /* called by script code that a method runs */
        method(INTERNAL_FUNCTION_PARAM_PASSTHRU);
        return;
    }
    run_outermost_method(method, INTERNAL_FUNCTION_PARAM_PASSTHRU);
}

#define VYN_FE_METHOD(name, handler, arg_info, flags)                                              \
    ZEND_FENTRY(name, guarded_method<handler>, arg_info, flags)
#define VYN_ME(class_name, name, arg_info, flags)                                                  \
    VYN_FE_METHOD(name, ZEND_MN(class_name##_##name), arg_info, flags)

#endif
