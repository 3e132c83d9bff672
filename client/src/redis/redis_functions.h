// The server-side function libraries, as the build embeds them.
#ifndef VYN_REDIS_FUNCTIONS_H
#define VYN_REDIS_FUNCTIONS_H

namespace vyn {

// functions.lua: the writes of entries.
extern const char kRedisFunctions[];
// Changes with every change of the functions, so a client loads its own.
extern const char kRedisFunctionsVersion[];
// series.lua: the writes of time-series tables that must be atomic.
extern const char kSeriesFunctions[];
extern const char kSeriesFunctionsVersion[];

} // namespace vyn

#endif
