/* Module-wide declarations: globals, the module entry, shared helpers. */
#ifndef VYN_MODULE_H
#define VYN_MODULE_H

#include "compat.h"
#include "client.h"

#define VYNBASE_NAME "vynbase"
#define VYNBASE_VERSION "3.3.0"

ZEND_BEGIN_MODULE_GLOBALS(vynbase)
int32_t log_level;
zend_bool persistent;
HashTable connections;
/* Set while this record is being destroyed: log lines are dropped then. */
zend_bool tearing_down;
/* A log line's output failed with a fatal error inside a client call; the
 * bailout is raised again once the call has returned. */
zend_bool bailout_pending;
ZEND_END_MODULE_GLOBALS(vynbase)

ZEND_EXTERN_MODULE_GLOBALS(vynbase)
#define VYNBASE_G(v) ZEND_MODULE_GLOBALS_ACCESSOR(vynbase, v)

#if defined(ZTS) && defined(COMPILE_DL_VYNBASE)
ZEND_TSRMLS_CACHE_EXTERN()
#endif

extern zend_module_entry vynbase_module_entry;

/* Raises again a bailout that the log bridge had to hold back while the
 * client library was on the stack. Call after every client call that logs. */
inline void vyn_after_client_call() {
    if (UNEXPECTED(VYNBASE_G(bailout_pending))) {
        VYNBASE_G(bailout_pending) = 0;
        zend_bailout();
    }
}

#endif
