/*
 * Copies client bytes into a PHP string inside zend_try, because an out-of-memory bailout is a
 * longjmp that would skip the release after the copy.
 */
#include "client_call.h"

void return_client_bytes(zval *return_value, vyn_handle_t handle, const void *bytes,
                         uint64_t length) {
    zend_try {
        if (length == 0) {
            RETVAL_EMPTY_STRING();
        } else {
            RETVAL_STRINGL(static_cast<const char *>(bytes), length);
        }
    }
    zend_catch {
        release_client_buffer(handle, bytes);
        zend_bailout();
    }
    zend_end_try();
    release_client_buffer(handle, bytes);
}
