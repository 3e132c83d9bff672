/* Module-wide declarations: globals, the module entry, shared helpers. */
#ifndef VYN_MODULE_H
#define VYN_MODULE_H

#include "compat.h"
#include "client.h"

#define VYNBASE_NAME "vynbase"
#define VYNBASE_VERSION "3.3.0"

ZEND_BEGIN_MODULE_GLOBALS(vynbase)
int32_t log_level;
/* vynbase.log_destination=error_log: lines go through PHP's error log, not
 * into the page. */
zend_bool log_to_error_log;
zend_bool persistent;
HashTable connections;
/* Set while this record is being destroyed: log lines are dropped then. */
zend_bool tearing_down;
/* Set while a method of the module runs (and while held lines are written):
 * a method called meanwhile by script code leaves the lines to it. */
zend_bool in_method;
/* Log lines of the client calls of the running method, formatted, written
 * once the method has finished with its native state. malloc'ed: they are
 * appended while the client library is on the stack. */
char *held_lines;
size_t held_length;
size_t held_capacity;
ZEND_END_MODULE_GLOBALS(vynbase)

ZEND_EXTERN_MODULE_GLOBALS(vynbase)
#define VYNBASE_G(v) ZEND_MODULE_GLOBALS_ACCESSOR(vynbase, v)

#if defined(ZTS) && defined(COMPILE_DL_VYNBASE)
ZEND_TSRMLS_CACHE_EXTERN()
#endif

extern zend_module_entry vynbase_module_entry;

#endif
