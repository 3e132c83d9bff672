/*
 * Implements the PHP methods of an integer-valued entry over the client's integer calls. Each
 * method validates its arguments, then asks entry_ready for the native entry, and only then calls
 * the client. Reads and additions return the number the client reports, while put and update share
 * one helper and differ in how they treat its error code.
 */
#include "integer.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_integer_ce;

namespace {

/* The value argument, or false after throwing. */
bool value_argument(zend_execute_data *execute_data, int64_t *value) {
    zval *given = typed_arg(execute_data, 1, IS_LONG, "Argument value must be a integer");
    if (given) {
        *value = Z_LVAL_P(given);
    }
    // On false *value was not written, so callers must stop before using it.
    return given != nullptr;
}

PHP_METHOD(VynInteger, add) {
    VYN_METHOD_ARGS(1, 1);
    int64_t addend;
    vyn_entry_object *integer =
        value_argument(execute_data, &addend) ? entry_ready(ZEND_THIS) : nullptr;
    if (!integer) {
        return;
    }
    // The client does the sum and reports the new value: with 5 stored, add(3) returns 8. No
    // separate read is needed first.
    int64_t result = 0;
    vyn_error_t code =
        vyn_int_add(integer->connection->handle, entry_alias(integer), addend, &result);
    if (zero_or_throw(code)) {
        RETURN_LONG(result);
    }
}

PHP_METHOD(VynInteger, get) {
    VYN_METHOD_ARGS(0, 0);
    vyn_entry_object *integer = entry_ready(ZEND_THIS);
    if (!integer) {
        return;
    }
    int64_t value = 0;
    vyn_error_t code = vyn_int_get(integer->connection->handle, entry_alias(integer), &value);
    // The initial 0 is not returned on failure; the method then leaves with an exception instead.
    if (zero_or_throw(code)) {
        RETURN_LONG(value);
    }
}

/* put and update: value and optional expiry. */
using write_call = vyn_error_t (*)(vyn_handle_t, const char *, int64_t, int64_t);

// Returns whether the client was reached, not whether the write succeeded; that is in *code, which
// is set only on true. The || keeps the expiry from being examined after a refused value.
bool integer_write(zend_execute_data *execute_data, write_call call, vyn_error_t *code) {
    int64_t value, expiry_ms;
    if (!value_argument(execute_data, &value) || !optional_expiry(execute_data, 2, &expiry_ms)) {
        return false;
    }
    vyn_entry_object *integer = entry_ready(ZEND_THIS);
    if (!integer) {
        return false;
    }
    *code = call(integer->connection->handle, entry_alias(integer), value, expiry_ms);
    return true;
}

PHP_METHOD(VynInteger, put) {
    VYN_METHOD_ARGS(1, 2);
    vyn_error_t code;
    if (integer_write(execute_data, vyn_int_put, &code)) {
        zero_or_throw(code);
    }
}

PHP_METHOD(VynInteger, update) {
    VYN_METHOD_ARGS(1, 2);
    vyn_error_t code;
    if (!integer_write(execute_data, vyn_int_update, &code)) {
        return;
    }
    // The raw code is passed on because the result depends on it, unlike in put, which returns
    // nothing.
    return_update_answer(return_value, code);
}

#include "integer_arginfo.h"

/* clang-format off */
const zend_function_entry integer_methods[] = {
    VYN_ME(VynInteger, add)
    VYN_ME(VynInteger, get)
    VYN_ME(VynInteger, put)
    VYN_ME(VynInteger, update)
    PHP_FE_END
};
/* clang-format on */

} // namespace

// Must run after the expirable entry class is registered, as its class entry is passed by value
// here.
void register_integer_class() {
    vyn_integer_ce =
        register_class_entry("VynInteger", integer_methods, nullptr, vyn_expirable_entry_ce);
}
