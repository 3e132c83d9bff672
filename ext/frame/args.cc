/*
 * Checks method arguments and throws the standard SPL exceptions for them. A failed check leaves
 * its exception pending and reports it through the return value, so the calling method only has to
 * return.
 */
#include "args.h"

namespace {

/* In range once optional_expiry has checked the seconds. */
int64_t expiry_to_ms(zend_long seconds) {
    return static_cast<int64_t>(seconds) * 1000;
}

} // namespace

int check_arg_count(int32_t passed, int32_t min, int32_t max) {
    const char *format;
    int32_t expected;
    if (passed < min) {
        // The wording follows the range: no argument where min and max are 1 gives "expected
        // exactly 1", while three where 1 to 2 are allowed gives "expected at most 2".
        format = min == max ? "Not enough arguments, expected exactly %d"
                            : "Not enough arguments, expected at least %d";
        expected = min;
    } else if (passed > max) {
        format = min == max ? "Too many arguments, expected exactly %d"
                            : "Too many arguments, expected at most %d";
        expected = max;
    } else {
        return 0;
    }
    zend_throw_exception_ex(spl_ce_InvalidArgumentException, 0, format, expected);
    return -1;
}

bool whole_text(const zend_string *text, const char *argument) {
    // The search covers the stored length, since strlen would stop at the very NUL being looked
    // for.
    if (EXPECTED(memchr(ZSTR_VAL(text), '\0', ZSTR_LEN(text)) == nullptr)) {
        return true;
    }
    zend_throw_exception_ex(spl_ce_InvalidArgumentException, 0,
                            "Argument %s must not contain a NUL byte", argument);
    return false;
}

void throw_invalid_argument(const char *message) {
    zend_throw_exception(spl_ce_InvalidArgumentException, message, 0);
}

void throw_out_of_range(const char *message) {
    zend_throw_exception(spl_ce_OutOfRangeException, message, 0);
}

void throw_out_of_bounds(const char *message) {
    zend_throw_exception(spl_ce_OutOfBoundsException, message, 0);
}

void throw_bad_function_call(const char *message) {
    zend_throw_exception(spl_ce_BadFunctionCallException, message, 0);
}

void throw_never_constructed(zval *object) {
    zend_throw_exception_ex(spl_ce_BadFunctionCallException, 0, "%s was never constructed",
                            ZSTR_VAL(Z_OBJCE_P(object)->name));
}

bool optional_expiry(zend_execute_data *execute_data, uint32_t n, int64_t *expiry_ms) {
    *expiry_ms = 0;
    // Tested before method_arg, which may only read an argument that was passed.
    if (ZEND_NUM_ARGS() < n) {
        return true;
    }
    zval *expiry = method_arg(execute_data, n);
    // No coercion takes place: the string "60", the float 60.0 and null are all refused.
    if (Z_TYPE_P(expiry) != IS_LONG) {
        throw_invalid_argument("Argument expiry must be a integer");
        return false;
    }
    // Dividing the limits avoids overflow in the check itself. The largest accepted value is
    // 9223372036854775 seconds; one more would give 9223372036854776000 ms, above INT64_MAX.
    if (Z_LVAL_P(expiry) > INT64_MAX / 1000 || Z_LVAL_P(expiry) < INT64_MIN / 1000) {
        throw_invalid_argument(
            "Argument expiry is out of range: its milliseconds must fit in 64 bits");
        return false;
    }
    *expiry_ms = expiry_to_ms(Z_LVAL_P(expiry));
    return true;
}
