/*
 * Connections and the per-thread connection table.
 *
 * A connection wraps a client handle with a count of its holders: the
 * thread's table (for persistent connections) and every object made from it.
 * The handle is closed when the last holder lets go, so no object is ever
 * left with a closed handle. Counts are plain integers: a connection is only
 * used by the thread that made it.
 */
#ifndef VYN_CONNECTION_H
#define VYN_CONNECTION_H

#include "../frame/compat.h"
#include "../frame/client.h"

struct vyn_connection {
    vyn_handle_t handle;
    uint32_t holders;
    /* Chosen when the connection is made: held by the thread's table (and
     * allocated in persistent memory) or private to the request. */
    bool in_table;
};

/* The connection for the URI: the thread's persistent one when the setting is
 * on and one exists, otherwise a new one. The caller becomes a holder. On
 * failure throws (the handle is closed at once) and returns null. */
vyn_connection *acquire_connection(zend_string *uri);

/* Adds a holder. */
inline vyn_connection *connection_hold(vyn_connection *connection) {
    ++connection->holders;
    return connection;
}

/* Drops a holder; the last one closes the handle. */
void release_connection(vyn_connection *connection);

/* Drops the holder a field stands for, if it holds one, and clears the
 * field first: closing the handle may log, and nothing must find the field
 * still set meanwhile. */
inline void drop_connection(vyn_connection **field) {
    if (vyn_connection *connection = *field) {
        *field = nullptr;
        release_connection(connection);
    }
}

void connection_table_init(HashTable *table);
/* At the end of a request: every connection of the table goes back to a
 * fresh connection's state (no credentials, no public key, no last error),
 * so that nothing of one request's identity reaches the next. No round
 * trip: a connection that had none of them costs one lookup. */
void connection_table_reset(HashTable *table);
/* Closes every handle that only the table still holds. */
void connection_table_destroy(HashTable *table);

#endif
