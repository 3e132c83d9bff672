/*
 * Holds a point in time as two integer slots, filled either by a script through __construct or
 * from a client record by timestamp_from_time_value. The type of a slot doubles as the mark of
 * construction: the accessors return a slot's number when it holds an integer and throw otherwise.
 * Neither way of filling checks ranges, so the numbers are kept as given.
 */
#include "timestamp.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/object.h"

zend_class_entry *vyn_timestamp_ce;

namespace {

zend_object_handlers timestamp_handlers;

/* The object's slot, or null after throwing for one never constructed. */
zval *constructed_slot(zval *object, zval *slot) {
    // Tests the type, not the number, so a timestamp constructed as (0, 0) passes.
    if (Z_TYPE_P(slot) != IS_LONG) {
        throw_never_constructed(object);
        return nullptr;
    }
    return slot;
}

PHP_METHOD(VynTimestamp, __construct) {
    VYN_METHOD_ARGS(2, 2);
    zval *seconds = method_arg(execute_data, 1);
    zval *nanoseconds = method_arg(execute_data, 2);
    // Nothing is converted: "5" or 5.0 is refused. Both arguments are checked before either slot
    // is written, so a refused call leaves the object as it was.
    if (Z_TYPE_P(seconds) != IS_LONG) {
        throw_invalid_argument("Argument seconds must be a integer");
        return;
    }
    if (Z_TYPE_P(nanoseconds) != IS_LONG) {
        throw_invalid_argument("Argument nanoseconds must be a integer");
        return;
    }
    vyn_timestamp_object *timestamp = native_of<vyn_timestamp_object>(ZEND_THIS);
    ZVAL_LONG(&timestamp->seconds, Z_LVAL_P(seconds));
    ZVAL_LONG(&timestamp->nanoseconds, Z_LVAL_P(nanoseconds));
}

PHP_METHOD(VynTimestamp, seconds) {
    VYN_METHOD_ARGS(0, 0);
    if (zval *slot =
            constructed_slot(ZEND_THIS, &native_of<vyn_timestamp_object>(ZEND_THIS)->seconds)) {
        RETURN_LONG(Z_LVAL_P(slot));
    }
}

PHP_METHOD(VynTimestamp, nanoseconds) {
    VYN_METHOD_ARGS(0, 0);
    if (zval *slot =
            constructed_slot(ZEND_THIS, &native_of<vyn_timestamp_object>(ZEND_THIS)->nanoseconds)) {
        RETURN_LONG(Z_LVAL_P(slot));
    }
}

#include "timestamp_arginfo.h"

/* clang-format off */
const zend_function_entry timestamp_methods[] = {
    VYN_ME_LOCAL(VynTimestamp, __construct)
    VYN_ME_LOCAL(VynTimestamp, seconds)
    VYN_ME_LOCAL(VynTimestamp, nanoseconds)
    PHP_FE_END
};
/* clang-format on */

} // namespace

void timestamp_from_time_value(zval *return_value, const vyn_time_t *time) {
    native_object_init(return_value, vyn_timestamp_ce);
    vyn_timestamp_object *timestamp = native_of<vyn_timestamp_object>(return_value);
    ZVAL_LONG(&timestamp->seconds, time->seconds);
    ZVAL_LONG(&timestamp->nanoseconds, time->nanoseconds);
}

// No free function is passed, unlike for the query classes: the slots hold integers, which own no
// memory.
void register_timestamp_class() {
    vyn_timestamp_ce = register_native_class<vyn_timestamp_object, &timestamp_handlers>(
        "VynTimestamp", timestamp_methods, nullptr, nullptr);
}
