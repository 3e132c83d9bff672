/*
 * Sets and reads the expiry of an entry through the client. Both setters convert the script's
 * seconds to milliseconds, then resolve the object and pass its alias on. The getter takes the
 * expiry out of a fresh metadata lookup, so no expiry is cached in the object.
 */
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
    // The argument is checked before the object, so a bad expiry throws first and entry_ready is
    // skipped; one exception at most is pending.
    vyn_entry_object *entry =
        optional_expiry(execute_data, 1, &expiry_ms) ? entry_ready(ZEND_THIS) : nullptr;
    if (entry) {
        zero_or_throw(vyn_expires_at(entry->connection->handle, entry_alias(entry), expiry_ms));
    }
}

PHP_METHOD(VynExpirableEntry, expiresFromNow) {
    VYN_METHOD_ARGS(1, 1);
    int64_t expiry_ms;
    vyn_entry_object *entry =
        optional_expiry(execute_data, 1, &expiry_ms) ? entry_ready(ZEND_THIS) : nullptr;
    if (entry) {
        // Here the value is a span and not a point in time: expiresFromNow(60) sends 60000.
        zero_or_throw(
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
    if (zero_or_throw(code)) {
        /* All 64 bits: the low 32 alone would turn every expiry after
         * January 2038 negative. */
        RETURN_LONG(static_cast<zend_long>(metadata.expiry.seconds));
    }
}

#include "expirable_entry_arginfo.h"

/* clang-format off */
const zend_function_entry expirable_entry_methods[] = {
    VYN_ME(VynExpirableEntry, expiresAt)
    VYN_ME(VynExpirableEntry, expiresFromNow)
    VYN_ME(VynExpirableEntry, getExpiryTime)
    PHP_FE_END
};
/* clang-format on */

} // namespace

void register_expirable_entry_class() {
    // The parent's class entry is read at this moment, so VynEntry has to be registered earlier.
    vyn_expirable_entry_ce =
        register_class_entry("VynExpirableEntry", expirable_entry_methods, nullptr, vyn_entry_ce);
}
