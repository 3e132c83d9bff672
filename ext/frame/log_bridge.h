/* Forwards the client library's log lines to the PHP output. */
#ifndef VYN_LOG_BRIDGE_H
#define VYN_LOG_BRIDGE_H

#include "client.h"

/* Registers the bridge with the client; the code is informational only. */
vyn_error_t register_log_bridge();

/* Process-wide: set at module start-up and cleared at shutdown, so lines that
 * arrive while the module is going away are dropped. */
void log_bridge_set_active(bool active);

#endif
