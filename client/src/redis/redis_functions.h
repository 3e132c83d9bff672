// The server-side functions (functions.lua), as the build embeds them.
#ifndef VYN_REDIS_FUNCTIONS_H
#define VYN_REDIS_FUNCTIONS_H

namespace vyn {

extern const char kRedisFunctions[];
// Changes with every change of the functions, so a client loads its own.
extern const char kRedisFunctionsVersion[];

} // namespace vyn

#endif
