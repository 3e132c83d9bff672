// Log lines to the registered callbacks.
#ifndef VYN_LOGGING_H
#define VYN_LOGGING_H

#include "vyn_api.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace vyn {

// Small number of the calling thread (vyn_test_thread_id), also the tid of
// its log lines.
uint64_t thread_number();

// True when at least one callback is registered: lets callers skip
// formatting lines nobody reads.
bool log_enabled();

// Delivers one line, synchronously on this thread, to every callback.
// No library lock is held while the callbacks run.
void log_emit(int32_t level, const vyn_log_time_t &time, const std::string &message);
void log_emit(int32_t level, const std::string &message);

// Formats its arguments with operator<< and emits the line. The arguments
// are evaluated even with no callback: keep them cheap on busy paths.
template <typename... Parts> void log(int32_t level, const Parts &...parts) {
    if (!log_enabled()) {
        return;
    }
    std::ostringstream line;
    (line << ... << parts);
    log_emit(level, line.str());
}

vyn_log_time_t log_time_now();
uint64_t log_callback_count();
void log_clear_callbacks();

// A caller's text made safe for logs and error texts: bounded, control
// characters replaced, anything before an '@' after "//" masked (a password
// pasted into a URI stays out of logs), "(null)" for null.
std::string printable(const char *text);

} // namespace vyn

#endif
