/*
 * Implements the PHP methods of a byte-valued entry, each over one client call. A method checks
 * its arguments first, then that the entry is ready, and only then calls the client with the
 * connection's handle and the entry's alias. Content the client hands back lies in a client
 * buffer, which goes to either return_client_bytes or release_client_buffer on each path after the
 * call. Methods of the same shape share a helper that takes the client function as a pointer.
 */
#include "blob.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_blob_ce;

namespace {

/* Argument n as a string, or null after throwing `message`. */
zend_string *string_argument(zend_execute_data *execute_data, uint32_t n, const char *message) {
    zval *value = typed_arg(execute_data, n, IS_STRING, message);
    return value ? Z_STR_P(value) : nullptr;
}

zend_string *content_argument(zend_execute_data *execute_data, uint32_t n) {
    return string_argument(execute_data, n, "Argument content must be a string");
}

zend_string *comparand_argument(zend_execute_data *execute_data, uint32_t n) {
    return string_argument(execute_data, n, "Argument comparand must be a string");
}

// A mismatch is an answer, not an error: with "b" stored and "a" as comparand, the method returns
// "b". After a successful swap it returns null.
PHP_METHOD(VynBlob, compareAndSwap) {
    VYN_METHOD_ARGS(2, 3);
    zend_string *content = content_argument(execute_data, 1);
    // The second argument is looked at only once the first is accepted, so no further check runs
    // with an exception already pending.
    zend_string *comparand = content ? comparand_argument(execute_data, 2) : nullptr;
    int64_t expiry_ms;
    if (!comparand || !optional_expiry(execute_data, 3, &expiry_ms)) {
        return;
    }
    vyn_entry_object *blob = entry_ready(ZEND_THIS);
    if (!blob) {
        return;
    }
    vyn_handle_t handle = blob->connection->handle;
    // Starts as null so that the release below gets a defined value even if the client sets no
    // buffer.
    const void *current = nullptr;
    uint64_t current_length = 0;
    vyn_error_t code = vyn_blob_compare_and_swap(
        handle, entry_alias(blob), ZSTR_VAL(content), ZSTR_LEN(content), ZSTR_VAL(comparand),
        ZSTR_LEN(comparand), expiry_ms, &current, &current_length);
    // This has to be tested before zero_or_throw, which would treat the code as a failure.
    if (code == VYN_UNMATCHED_CONTENT) {
        return_client_bytes(return_value, handle, current, current_length);
        return;
    }
    // The buffer is given back before a possible throw, whatever the other code was.
    release_client_buffer(handle, current);
    zero_or_throw(code);
}

/* get and getAndRemove: no argument, the content comes back. */
using read_call = vyn_error_t (*)(vyn_handle_t, const char *, const void **, uint64_t *);

// The parameter must keep the name execute_data, because ZEND_THIS expands to an expression that
// uses it.
void blob_read(zend_execute_data *execute_data, zval *return_value, read_call call) {
    vyn_entry_object *blob = entry_ready(ZEND_THIS);
    if (!blob) {
        return;
    }
    vyn_handle_t handle = blob->connection->handle;
    const void *content = nullptr;
    uint64_t length = 0;
    vyn_error_t code = call(handle, entry_alias(blob), &content, &length);
    if (zero_or_throw(code)) {
        return_client_bytes(return_value, handle, content, length);
    } else {
        // The exception is set by now, but a buffer the client may have handed over still has to
        // go back.
        release_client_buffer(handle, content);
    }
}

PHP_METHOD(VynBlob, get) {
    VYN_METHOD_ARGS(0, 0);
    blob_read(execute_data, return_value, vyn_blob_get);
}

PHP_METHOD(VynBlob, getAndRemove) {
    VYN_METHOD_ARGS(0, 0);
    blob_read(execute_data, return_value, vyn_blob_get_and_remove);
}

// The result is the content from before the write: with "a" stored, getAndUpdate("b") returns "a".
PHP_METHOD(VynBlob, getAndUpdate) {
    VYN_METHOD_ARGS(1, 2);
    zend_string *content = content_argument(execute_data, 1);
    int64_t expiry_ms;
    if (!content || !optional_expiry(execute_data, 2, &expiry_ms)) {
        return;
    }
    vyn_entry_object *blob = entry_ready(ZEND_THIS);
    if (!blob) {
        return;
    }
    vyn_handle_t handle = blob->connection->handle;
    const void *previous = nullptr;
    uint64_t previous_length = 0;
    vyn_error_t code =
        vyn_blob_get_and_update(handle, entry_alias(blob), ZSTR_VAL(content), ZSTR_LEN(content),
                                expiry_ms, &previous, &previous_length);
    if (zero_or_throw(code)) {
        return_client_bytes(return_value, handle, previous, previous_length);
    } else {
        release_client_buffer(handle, previous);
    }
}

/* put and update: content and optional expiry, no content back. */
using write_call = vyn_error_t (*)(vyn_handle_t, const char *, const void *, uint64_t, int64_t);

// True means only that the client was called and *code is set; the call itself may have failed. On
// false *code is left unset and must not be read. Leaving the code to the caller lets put and
// update interpret it differently.
bool blob_write(zend_execute_data *execute_data, write_call call, vyn_error_t *code) {
    zend_string *content = content_argument(execute_data, 1);
    int64_t expiry_ms;
    if (!content || !optional_expiry(execute_data, 2, &expiry_ms)) {
        return false;
    }
    vyn_entry_object *blob = entry_ready(ZEND_THIS);
    if (!blob) {
        return false;
    }
    *code = call(blob->connection->handle, entry_alias(blob), ZSTR_VAL(content), ZSTR_LEN(content),
                 expiry_ms);
    return true;
}

PHP_METHOD(VynBlob, put) {
    VYN_METHOD_ARGS(1, 2);
    vyn_error_t code;
    // With no content to return, the method yields null on success, and a client error becomes an
    // exception.
    if (blob_write(execute_data, vyn_blob_put, &code)) {
        zero_or_throw(code);
    }
}

PHP_METHOD(VynBlob, removeIf) {
    VYN_METHOD_ARGS(1, 1);
    zend_string *comparand = comparand_argument(execute_data, 1);
    // A refused comparand skips entry_ready, so one null test covers both failures.
    vyn_entry_object *blob = comparand ? entry_ready(ZEND_THIS) : nullptr;
    if (!blob) {
        return;
    }
    vyn_error_t code = vyn_blob_remove_if(blob->connection->handle, entry_alias(blob),
                                          ZSTR_VAL(comparand), ZSTR_LEN(comparand));
    // The last argument names the nonzero code that is an expected answer here, so that a mismatch
    // is told apart from a real error.
    return_bool_answer(return_value, code, VYN_UNMATCHED_CONTENT);
}

PHP_METHOD(VynBlob, update) {
    VYN_METHOD_ARGS(1, 2);
    vyn_error_t code;
    if (!blob_write(execute_data, vyn_blob_update, &code)) {
        return;
    }
    return_update_answer(return_value, code);
}

#include "blob_arginfo.h"

/* clang-format off */
const zend_function_entry blob_methods[] = {
    VYN_ME(VynBlob, compareAndSwap)
    VYN_ME(VynBlob, get)
    VYN_ME(VynBlob, getAndRemove)
    VYN_ME(VynBlob, getAndUpdate)
    VYN_ME(VynBlob, put)
    VYN_ME(VynBlob, removeIf)
    VYN_ME(VynBlob, update)
    PHP_FE_END
};
/* clang-format on */

} // namespace

// The parent's class entry is read at this moment, so the expirable entry class must be registered
// earlier.
void register_blob_class() {
    vyn_blob_ce = register_class_entry("VynBlob", blob_methods, nullptr, vyn_expirable_entry_ce);
}
