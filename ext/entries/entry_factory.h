/* Makes the object of the class that matches what is stored under an alias. */
#ifndef VYN_ENTRY_FACTORY_H
#define VYN_ENTRY_FACTORY_H

#include "../frame/compat.h"
#include "../frame/client.h"
#include "../cluster/connection.h"

/* One metadata lookup, then a VynBlob, VynInteger or VynTag in return_value.
 * A non-zero result is the client's code (nothing made; the caller throws).
 * An unsupported kind throws BadFunctionCallException itself and returns 0
 * with nothing made. */
vyn_error_t make_typed_entry(zval *return_value, vyn_connection *connection, const char *alias);

#endif
