#include "connection.h"
#include "../frame/exceptions.h"
#include "../frame/args.h"
#include "../frame/log_bridge.h"
#include "../frame/module.h"

namespace {

void table_entry_dtor(zval *entry) {
    release_connection(static_cast<vyn_connection *>(Z_PTR_P(entry)));
}

} // namespace

vyn_connection *acquire_connection(zend_string *uri) {
    const bool persistent = VYNBASE_G(persistent);
    HashTable *table = &VYNBASE_G(connections);
    if (persistent) {
        /* By the zend_string: its hash is computed once (a literal's at
         * compile time) rather than on every construction. */
        auto *found = static_cast<vyn_connection *>(zend_hash_find_ptr(table, uri));
        if (found && found->handle) {
            return connection_hold(found);
        }
    }

    /* Allocated before the handle is opened, so that running out of memory
     * cannot strand an open handle. */
    auto *connection = static_cast<vyn_connection *>(pemalloc(sizeof(vyn_connection), persistent));

    /* Before every new handle, not once at start-up: registering again
     * changes nothing in the client, and it puts the bridge back if the
     * client's callbacks were dropped meanwhile (the test kit's reset does),
     * so the new handle's lines reach the output. */
    register_log_bridge();
    vyn_handle_t handle = vyn_open_tcp();
    vyn_error_t code = vyn_connect(handle, ZSTR_VAL(uri));
    if (code != 0) {
        vyn_close(handle);
        pefree(connection, persistent);
        if (code == VYN_INVALID_URI) {
            throw_invalid_argument("Cluster URI is invalid.");
        } else {
            throw_client_error(code);
        }
        return nullptr;
    }

    connection->handle = handle;
    connection->holders = 1;
    connection->in_table = persistent;
    if (persistent) {
        zend_hash_str_update_ptr(table, ZSTR_VAL(uri), ZSTR_LEN(uri), connection_hold(connection));
    }
    return connection;
}

void release_connection(vyn_connection *connection) {
    if (--connection->holders != 0) {
        return;
    }
    vyn_close(connection->handle);
    pefree(connection, connection->in_table);
}

void connection_table_init(HashTable *table) {
    zend_hash_init(table, 0, nullptr, table_entry_dtor, 1);
}

void connection_table_reset(HashTable *table) {
    zval *entry;
    ZEND_HASH_FOREACH_VAL(table, entry) {
        auto *connection = static_cast<vyn_connection *>(Z_PTR_P(entry));
        if (connection->handle) {
            vyn_reset_session(connection->handle);
        }
    }
    ZEND_HASH_FOREACH_END();
}

void connection_table_destroy(HashTable *table) {
    zend_hash_destroy(table);
}
