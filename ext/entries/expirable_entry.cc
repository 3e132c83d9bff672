#include "expirable_entry.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_expirable_entry_ce;

namespace {

PHP_METHOD(VynExpirableEntry, expiresAt) {
    VYN_METHOD_ARGS(1, 1);
    int64_t expiry_ms;
    vyn_entry_object *entry =
        optional_expiry(execute_data, 1, &expiry_ms) ? entry_ready(ZEND_THIS) : nullptr;
    if (entry) {
        client_succeeded(vyn_expires_at(entry->connection->handle, entry_alias(entry), expiry_ms));
    }
}

PHP_METHOD(VynExpirableEntry, expiresFromNow) {
    VYN_METHOD_ARGS(1, 1);
    int64_t expiry_ms;
    vyn_entry_object *entry =
        optional_expiry(execute_data, 1, &expiry_ms) ? entry_ready(ZEND_THIS) : nullptr;
    if (entry) {
        client_succeeded(
            vyn_expires_from_now(entry->connection->handle, entry_alias(entry), expiry_ms));
    }
}

PHP_METHOD(VynExpirableEntry, getExpiryTime) {
    VYN_METHOD_ARGS(0, 0);
    vyn_entry_object *entry = entry_ready(ZEND_THIS);
    if (!entry) {
        return;
    }
    vyn_entry_metadata_t metadata;
    vyn_error_t code = vyn_get_metadata(entry->connection->handle, entry_alias(entry), &metadata);
    if (client_succeeded(code)) {
        /* The expiry's seconds at byte 80. All 64 bits are read: the low 32
         * alone would turn every expiry after January 2038 negative. */
        int64_t seconds;
        memcpy(&seconds, reinterpret_cast<const char *>(&metadata) + 80, sizeof(seconds));
        RETURN_LONG(seconds);
    }
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_expiry, 0, 0, 1)
ZEND_ARG_INFO(0, expiry)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_none, 0, 0, 0)
ZEND_END_ARG_INFO()

/* clang-format off */
const zend_function_entry expirable_entry_methods[] = {
    VYN_ME(VynExpirableEntry, expiresAt, arginfo_expiry, ZEND_ACC_PUBLIC)
    VYN_ME(VynExpirableEntry, expiresFromNow, arginfo_expiry, ZEND_ACC_PUBLIC)
    VYN_ME(VynExpirableEntry, getExpiryTime, arginfo_none, ZEND_ACC_PUBLIC)
    PHP_FE_END
};
/* clang-format on */

} // namespace

bool optional_expiry(zend_execute_data *execute_data, uint32_t n, int64_t *expiry_ms) {
    *expiry_ms = 0;
    if (ZEND_NUM_ARGS() < n) {
        return true;
    }
    zval *expiry = method_arg(execute_data, n);
    if (Z_TYPE_P(expiry) != IS_LONG) {
        throw_invalid_argument("Argument expiry must be a integer");
        return false;
    }
    if (Z_LVAL_P(expiry) > INT64_MAX / 1000 || Z_LVAL_P(expiry) < INT64_MIN / 1000) {
        throw_invalid_argument(
            "Argument expiry is out of range: its milliseconds must fit in 64 bits");
        return false;
    }
    *expiry_ms = expiry_to_ms(Z_LVAL_P(expiry));
    return true;
}

void register_expirable_entry_class() {
    vyn_expirable_entry_ce = register_native_class<vyn_entry_object>(
        "VynExpirableEntry", expirable_entry_methods, entry_free, vyn_entry_ce);
}
