/*
 * The steps that close every client call of a method: the epilogue that
 * maps its code onto an exception, and the answers some codes stand for.
 *
 * Two tests, named for what throws:
 *  - zero_or_throw: any non-zero code throws. For calls that either do what
 *    was asked or fail.
 *  - no_failure_or_throw: only a code of failure severity throws; codes
 *    without one are notes the call succeeded with.
 */
#ifndef VYN_CLIENT_CALL_H
#define VYN_CLIENT_CALL_H

#include "exceptions.h"
#include "module.h"

/* A code of failure severity. */
inline bool is_failure_code(vyn_error_t code) {
    return code != 0 && (code & VYN_SEVERITY_MASK) != 0;
}

/* True for 0; otherwise throws the mapped exception. */
inline bool zero_or_throw(vyn_error_t code) {
    if (code != 0) {
        throw_client_error(code);
        return false;
    }
    return true;
}

/* True unless the code has a failure severity, which throws the mapped
 * exception. */
inline bool no_failure_or_throw(vyn_error_t code) {
    if (is_failure_code(code)) {
        throw_client_error(code);
        return false;
    }
    return true;
}

/* The code of a yes-or-no call: true for 0, false for the answer code, the
 * mapped exception for anything else. */
inline void return_bool_answer(zval *return_value, vyn_error_t code, vyn_error_t answer) {
    if (code == 0 || code == answer) {
        RETVAL_BOOL(code == 0);
        return;
    }
    throw_client_error(code);
}

/* The code of an update: false for a replacement (0), true for a creation,
 * the mapped exception otherwise. */
inline void return_update_answer(zval *return_value, vyn_error_t code) {
    if (code == 0 || code == VYN_CREATED) {
        RETVAL_BOOL(code == VYN_CREATED);
        return;
    }
    throw_client_error(code);
}

/* Lets go of the new object a call was to fill, before anything is thrown:
 * its free step gives back whatever the client handed out. */
inline void drop_return_value(zval *return_value) {
    zval_ptr_dtor(return_value);
    ZVAL_NULL(return_value);
}

/* Makes a PHP string of bytes the client handed out and gives the buffer
 * back, also when making the string runs out of memory. */
void return_client_bytes(zval *return_value, vyn_handle_t handle, const void *bytes,
                         uint64_t length);

/* Gives back a buffer the client may have handed out (null: nothing). */
inline void release_client_buffer(vyn_handle_t handle, const void *bytes) {
    if (bytes) {
        vyn_release(handle, bytes);
    }
}

#endif
