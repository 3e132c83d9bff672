/*
 * Forwards the client library's log lines to the PHP output.
 *
 * Writing to the output runs script code (output handlers), which must never
 * run while a client call is in progress or while a method still uses native
 * state it read before the call. So the bridge only formats and holds a line;
 * the lines are written, in order, when the outermost method of the module
 * has finished (see method.h), and otherwise at the end of the request.
 */
#ifndef VYN_LOG_BRIDGE_H
#define VYN_LOG_BRIDGE_H

#include "client.h"
#include "module.h"

/* Registers the bridge with the client; the code is informational only. */
vyn_error_t register_log_bridge();

/* Process-wide: set at module start-up and cleared at shutdown, so lines that
 * arrive while the module is going away are dropped. */
void log_bridge_set_active(bool active);

/* Writes the held lines, and any that script code run by the writing adds.
 * Methods the output handlers call meanwhile hold theirs for this loop. A
 * bailout out of an output handler drops what is left and is passed on. */
void write_held_lines();

inline void write_held_lines_if_any() {
    if (UNEXPECTED(VYNBASE_G(held_length) != 0)) {
        write_held_lines();
    }
}

/* For code the engine calls outside our methods (a destructor, the test
 * kit's functions standing for client calls): writes the held lines unless
 * a method of the module is running, which writes them itself. */
inline void write_held_lines_outside_methods() {
    if (!VYNBASE_G(in_method)) {
        write_held_lines_if_any();
    }
}

/* Forgets the held lines: at the end of a request nothing is left for the
 * next one. */
void drop_held_lines();

/* write_held_lines_outside_methods, for the test kit. */
extern "C" __attribute__((visibility("default"))) void vynbase_write_held_log_lines();

#endif
