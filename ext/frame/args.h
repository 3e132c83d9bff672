/* The argument conventions every method follows, and the standard throws. */
#ifndef VYN_ARGS_H
#define VYN_ARGS_H

#include "compat.h"

/* 0 when min <= passed <= max; otherwise throws InvalidArgumentException and
 * returns -1. */
int check_arg_count(int32_t passed, int32_t min, int32_t max);

void throw_invalid_argument(const char *message);
void throw_out_of_range(const char *message);
void throw_out_of_bounds(const char *message);
void throw_bad_function_call(const char *message);
/* BadFunctionCallException "<class of object> was never constructed". */
void throw_never_constructed(zval *object);

/* True when the text reaches the client whole: texts travel NUL-terminated,
 * so an embedded NUL would cut them and name another entry, table or node.
 * Otherwise throws InvalidArgumentException "Argument <name> must not contain
 * a NUL byte". */
bool whole_text(const zend_string *text, const char *argument);

/* Argument n (1-based) of the running call, references followed. Only valid
 * once check_arg_count has accepted the count. */
inline zval *method_arg(zend_execute_data *execute_data, uint32_t n) {
    zval *arg = ZEND_CALL_ARG(execute_data, n);
    ZVAL_DEREF(arg);
    return arg;
}

/* Argument n if its engine type is `type`, else null after throwing
 * InvalidArgumentException with `message`. */
inline zval *typed_arg(zend_execute_data *execute_data, uint32_t n, zend_uchar type,
                       const char *message) {
    zval *value = method_arg(execute_data, n);
    if (Z_TYPE_P(value) != type) {
        throw_invalid_argument(message);
        return nullptr;
    }
    return value;
}

/* The optional expiry argument n of a method: 0 when left out, otherwise its
 * milliseconds (scripts give seconds, the client takes milliseconds). False
 * after throwing for a value that is not an integer, or
 * whose milliseconds do not fit in 64 bits (a product that wrapped would land
 * at some unrelated time). */
bool optional_expiry(zend_execute_data *execute_data, uint32_t n, int64_t *expiry_ms);

/* Opens a method: counts its arguments and returns from it on a bad count.
 * The count is compared here, so a call that fits costs no call. */
#define VYN_METHOD_ARGS(min, max)                                                                  \
    do {                                                                                           \
        const int32_t passed_args_ = static_cast<int32_t>(ZEND_NUM_ARGS());                        \
        if (UNEXPECTED(passed_args_ < (min) || passed_args_ > (max)) &&                            \
            check_arg_count(passed_args_, (min), (max)) != 0) {                                    \
            return;                                                                                \
        }                                                                                          \
    } while (0)

#endif
