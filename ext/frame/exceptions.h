/* The module's exception tree and the mapping from client codes onto it. */
#ifndef VYN_EXCEPTIONS_H
#define VYN_EXCEPTIONS_H

#include "compat.h"
#include "client.h"

void register_exception_classes();

/* Throws the exception class that the code maps to, with the client's text
 * for it and exception code 0. */
void throw_client_error(vyn_error_t code);

#endif
