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
 * Method tables name their methods with VYN_ME (or VYN_FE_METHOD for a
 * handler shared between classes). A method that never calls the client has
 * no lines to hold and is named with VYN_ME_LOCAL. Every method is public.
 *
 * A method called once per row is named with VYN_ME_FAST and an attempt:
 * the method's common case, which runs no script code and takes no engine
 * memory, so nothing in it can bail out and it needs no zend_try. It
 * declines whenever a check of the method would throw, and the method then
 * runs in the full frame with its own checks and messages.
 */
#ifndef VYN_METHOD_H
#define VYN_METHOD_H

#include "client.h"
#include "log_bridge.h"

void run_outermost_method(zif_handler method, INTERNAL_FUNCTION_PARAMETERS);

template <zif_handler method> void ZEND_FASTCALL guarded_method(INTERNAL_FUNCTION_PARAMETERS) {
    if (VYNBASE_G(in_method)) { /* called by script code that a method runs */
        method(INTERNAL_FUNCTION_PARAM_PASSTHRU);
        return;
    }
    run_outermost_method(method, INTERNAL_FUNCTION_PARAM_PASSTHRU);
}

/* What an attempt did: nothing (the method runs in full), the whole call,
 * or a client call that failed with the code it leaves to throw. */
enum class attempt_outcome { declined, done, failed };
using method_attempt = attempt_outcome (*)(zend_execute_data *execute_data, vyn_error_t *code);

/* Throws the mapped exception of a failed attempt, in the frame of an
 * outermost method: the lines it held are written after it, also when
 * throwing bails out. */
void throw_attempt_failure(vyn_error_t code);

/* The attempt's client call sees the module as in a method, as the full
 * frame's would; the lines it held are written once it has returned. */
template <method_attempt attempt, zif_handler method>
void ZEND_FASTCALL attempted_method(INTERNAL_FUNCTION_PARAMETERS) {
    const zend_bool nested = VYNBASE_G(in_method);
    VYNBASE_G(in_method) = 1;
    vyn_error_t code = 0;
    attempt_outcome outcome = attempt(execute_data, &code);
    VYNBASE_G(in_method) = nested;
    if (EXPECTED(outcome == attempt_outcome::done)) {
        if (!nested) {
            write_held_lines_if_any();
        }
    } else if (outcome == attempt_outcome::failed) {
        throw_attempt_failure(code);
    } else {
        guarded_method<method>(INTERNAL_FUNCTION_PARAM_PASSTHRU);
    }
}

/* The arginfo of a method, generated from the stub into the class file's
 * <file>_arginfo.h (see ext/arginfo.php): a method the stub does not declare
 * has none, and the build fails. */
#define VYN_ARGINFO(class_name, name) arginfo_##class_name##_##name

#define VYN_FE_METHOD(class_name, name, handler)                                                   \
    ZEND_FENTRY(name, guarded_method<handler>, VYN_ARGINFO(class_name, name), ZEND_ACC_PUBLIC)
#define VYN_ME(class_name, name) VYN_FE_METHOD(class_name, name, ZEND_MN(class_name##_##name))
#define VYN_FE_LOCAL(class_name, name, handler)                                                    \
    ZEND_FENTRY(name, handler, VYN_ARGINFO(class_name, name), ZEND_ACC_PUBLIC)
#define VYN_ME_LOCAL(class_name, name) VYN_FE_LOCAL(class_name, name, ZEND_MN(class_name##_##name))
#define VYN_ME_FAST(class_name, name, attempt)                                                     \
    ZEND_FENTRY(name, (attempted_method<attempt, ZEND_MN(class_name##_##name)>),                   \
                VYN_ARGINFO(class_name, name), ZEND_ACC_PUBLIC)

#endif
