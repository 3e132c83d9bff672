/*
 * Picks the PHP class for an alias from the entry type in the client's metadata, and creates the
 * object only once that type is known.
 */
#include "entry_factory.h"
#include "entry.h"
#include "tag.h"
#include "../frame/args.h"
#include "../frame/module.h"
#include "../values/blob.h"
#include "../values/integer.h"

vyn_error_t make_typed_entry(zval *return_value, vyn_connection *connection, const char *alias) {
    vyn_entry_metadata_t metadata;
    vyn_error_t code = vyn_get_metadata(connection->handle, alias, &metadata);
    if (code != 0) {
        return code;
    }
    zend_class_entry *ce;
    switch (metadata.entry_type) {
    case VYN_ENTRY_BLOB:
        ce = vyn_blob_ce;
        break;
    case VYN_ENTRY_INTEGER:
        ce = vyn_integer_ce;
        break;
    case VYN_ENTRY_TAG:
        ce = vyn_tag_ce;
        break;
    default:
        // Returning 0 with this exception pending keeps the caller's zero_or_throw from throwing a
        // second one.
        throw_bad_function_call("Entry type not supported, please update vynbase PHP API.");
        return 0;
    }
    zval name;
    ZVAL_STRING(&name, alias);
    object_init_ex(return_value, ce);
    entry_init(return_value, connection, &name);
    // entry_init holds its own reference, so the local one is dropped.
    zval_ptr_dtor(&name);
    return 0;
}
