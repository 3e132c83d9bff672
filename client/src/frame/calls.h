// What every exported function goes through: exception barrier, handle
// lookup, injected results, last error, failure logging and call recording.
#ifndef VYN_CALLS_H
#define VYN_CALLS_H

#include "errors.h"
#include "session.h"
#include "vyn_api.h"
#include "vyn_test.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vyn {

// One recorded argument; mirrors vyn_test_arg_t.
struct RecordedArg {
    const char *name = ""; // a literal: the parameter name in vyn_api.h
    int32_t kind = VYN_TEST_ARG_NULL;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string bytes; // TEXT, BYTES
    uint64_t length = 0;
    std::vector<RecordedArg> items;
};

using Args = std::vector<RecordedArg>;

struct RecordedCall {
    const char *function = "";
    uint64_t thread = 0;
    vyn_error_t result = 0;
    Args args;
    uint64_t sequence = 0; // order in which the calls started
};

// Arguments as the caller passed them. A null pointer is always NULL kind.
RecordedArg arg_null(const char *name);
RecordedArg arg_text(const char *name, const char *text);
RecordedArg arg_bytes(const char *name, const void *data, uint64_t length);
RecordedArg arg_secret(const char *name, const char *secret); // length only
RecordedArg arg_int(const char *name, int64_t value);
RecordedArg arg_uint(const char *name, uint64_t value);
RecordedArg arg_double(const char *name, double value);
RecordedArg arg_handle(const char *name, vyn_handle_t handle);
RecordedArg arg_pointer(const char *name, const void *pointer);
RecordedArg arg_list(const char *name, Args items);
// A list of `count` texts (items unnamed); NULL kind when `texts` is null.
RecordedArg arg_texts(const char *name, const char *const *texts, uint64_t count);

bool recording();
void set_recording(bool on); // switching on clears the log

namespace detail {
extern std::atomic<bool> recording_on;
extern std::atomic<std::size_t> injection_count;
} // namespace detail

// True while test control neither records nor injects: a call that succeeds
// then leaves no trace, so a hot call sure to succeed may skip api_call().
inline bool test_control_idle() {
    return !detail::recording_on.load(std::memory_order_relaxed) &&
           detail::injection_count.load(std::memory_order_relaxed) == 0;
}
void clear_recorded_calls();
std::vector<RecordedCall> recorded_calls(); // oldest first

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

// One exported function call in progress.
struct Call {
    const char *function = "";
    SessionRef session;  // live session of the handle argument, or none
    std::string detail;  // appended to the last error text; never a secret
    bool logged = false; // the work logged its failure itself
    Injection injection;
    bool recording = false;
    uint64_t sequence = 0;
    uint64_t epoch = 0;
    std::unique_ptr<Args> args; // only while recording
};

// api_call() and plain_call() below are made of these two; a function whose
// result is not a code (vyn_run_batch) can use them directly.
void begin_call(Call &call, const char *function, vyn_handle_t handle, bool injectable);
// For a failure (severity not 0; answers such as VYN_CREATED are none) sets
// the session's last error and logs it unless call.logged; then records.
void end_call(Call &call, vyn_error_t result) noexcept;

// VYN_INVALID_HANDLE when the call's handle is not a live one.
vyn_error_t require_session(const Call &call);
// Also VYN_NOT_CONNECTED when the handle has no engine; sets `engine`.
vyn_error_t require_engine(const Call &call, std::shared_ptr<Engine> &engine);
// The same for a call that uses the engine only while it runs.
vyn_error_t require_engine(const Call &call, Engine *&engine);

// begin_call() and end_call() for the usual case inline: test control idle,
// and (at the end) a call that did not fail.
inline void start_call(Call &call, const char *function, vyn_handle_t handle, bool injectable) {
    if (test_control_idle()) {
        call.function = function;
        if (handle != nullptr) {
            call.session.borrow(handle);
        }
        return;
    }
    begin_call(call, function, handle, injectable);
}

inline void finish_call(Call &call, vyn_error_t result) noexcept {
    if (is_failure(result) || call.recording) {
        end_call(call, result);
    }
}

template <typename F> vyn_error_t guarded(F &&f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return VYN_NO_MEMORY;
    } catch (...) {
        return VYN_INTERNAL_ERROR;
    }
}

// The body of an exported function returning a code. build_args() runs only
// while recording; work(Call &) does the job and returns its code.
template <typename BuildArgs, typename Work>
vyn_error_t api_call(const char *function, vyn_handle_t handle, BuildArgs &&build_args,
                     Work &&work) noexcept {
    Call call;
    vyn_error_t result = guarded([&]() -> vyn_error_t {
        start_call(call, function, handle, true);
        if (call.recording) {
            call.args = std::make_unique<Args>(build_args());
        }
        if (call.injection.active && !call.injection.do_work) {
            return call.injection.code;
        }
        vyn_error_t own = work(call);
        return call.injection.active ? call.injection.code : own;
    });
    finish_call(call, result);
    return result;
}

// The body of an exported function without a code: recorded with result 0,
// never injected; `fallback` is returned if work() throws.
template <typename T, typename BuildArgs, typename Work>
T plain_call(const char *function, T fallback, BuildArgs &&build_args, Work &&work) noexcept {
    Call call;
    T value = fallback;
    guarded([&]() -> vyn_error_t {
        start_call(call, function, nullptr, false);
        if (call.recording) {
            call.args = std::make_unique<Args>(build_args());
        }
        value = work();
        return VYN_SUCCESS;
    });
    finish_call(call, VYN_SUCCESS);
    return value;
}

} // namespace vyn

#endif
