// Test control's hooks in the call frame: the log of recorded calls and
// the injected results. Only in a library built with VYN_TEST_CONTROL.
#ifndef VYN_RECORDING_H
#define VYN_RECORDING_H

#include "recorded_args.h"
#include "vyn_api.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vyn {

struct RecordedCall {
    const char *function = "";
    uint64_t thread = 0;
    vyn_error_t result = 0;
    Args args;
    uint64_t sequence = 0; // order in which the calls started
};

bool recording();
void set_recording(bool on); // switching on clears the log

namespace detail {
extern std::atomic<bool> recording_on;
extern std::atomic<std::size_t> injection_count;
} // namespace detail

void clear_recorded_calls();
std::vector<RecordedCall> recorded_calls(); // oldest first
// Numbers the call just starting; the epoch tells record_call() whether a
// clear came in between.
void start_recorded_call(uint64_t &sequence, uint64_t &epoch);
void record_call(RecordedCall record, uint64_t epoch);

struct Injection {
    bool active = false;
    vyn_error_t code = 0;
    bool do_work = false;
};

// times 0 removes the injection of that function.
void set_injection(const char *function, vyn_error_t code, uint32_t times, bool do_work);
void clear_injections();
// Counts one use of the function's injection down; inactive if there is none.
Injection take_injection(const char *function);

} // namespace vyn

#endif
