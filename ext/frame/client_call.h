/* The steps that close every client call of a method. */
#ifndef VYN_CLIENT_CALL_H
#define VYN_CLIENT_CALL_H

#include "exceptions.h"
#include "module.h"

/* Throws the mapped exception for a non-zero code. True when the call
 * succeeded. */
inline bool client_succeeded(vyn_error_t code) {
    if (code != 0) {
        throw_client_error(code);
        return false;
    }
    return true;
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
