/* The client library, as the module sees it. */
#ifndef VYN_CLIENT_H
#define VYN_CLIENT_H

#include <vyn_api.h>

/* The failure test for calls whose non-zero codes may be answers. */
inline bool vyn_failed(vyn_error_t code) {
    return code != 0 && (code & VYN_SEVERITY_MASK) != 0;
}

#endif
