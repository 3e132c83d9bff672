/*
 * A resource the extension holds from the client (a name array, a query
 * result, a batch's records, a batch table): the connection it came through,
 * the client's pointer, and whether __destruct gave it back.
 *
 * The connection is held as long as the pointer, so the handle it must be
 * given back to is never closed first. __destruct releases and remembers it
 * (later calls throw); the free handler releases what is still held.
 */
#ifndef VYN_LEASE_H
#define VYN_LEASE_H

#include "../cluster/connection.h"

template <typename P> struct vyn_lease {
    vyn_connection *connection; /* held until the release; null before and after */
    P held;                     /* the client's; given back exactly once */
    bool released;              /* __destruct gave it back */
};

/* Holds the connection; the pointer is filled by the client call that
 * follows. Taken before the call, so the free handler of an object that
 * fails half-way still gives back whatever the client handed out. */
template <typename P> void lease_start(vyn_lease<P> *lease, vyn_connection *connection) {
    lease->connection = connection_hold(connection);
}

/* Gives the pointer back to the client and lets go of the connection; a
 * lease already released is left alone. Returns what was given back (null
 * when nothing was), for memory of the extension's own behind it. */
template <typename P> P lease_release(vyn_lease<P> *lease) {
    P given_back = lease->held;
    if (lease->held) {
        vyn_release(lease->connection->handle, lease->held);
        lease->held = nullptr;
    }
    drop_connection(&lease->connection);
    return given_back;
}

/* __destruct: releases a lease still held and marks it released. */
template <typename P> P lease_destruct(vyn_lease<P> *lease) {
    if (!lease->connection) {
        return nullptr;
    }
    lease->released = true;
    return lease_release(lease);
}

/* BadFunctionCallException "<class> was destroyed: its <given_back>". */
void throw_given_back(zval *object, const char *given_back);

/* The liveness guard: false after throwing for a lease that __destruct
 * released. `given_back` finishes the message ("names were given back"). */
template <typename P>
inline bool lease_alive(const vyn_lease<P> *lease, zval *object, const char *given_back) {
    if (UNEXPECTED(lease->released)) {
        throw_given_back(object, given_back);
        return false;
    }
    return true;
}

#endif
