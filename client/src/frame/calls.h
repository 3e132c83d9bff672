// What every exported function goes through: exception barrier, handle
// lookup, last error, failure logging, and in a library built with test
// control (VYN_TEST_CONTROL) injected results and call recording.
#ifndef VYN_CALLS_H
#define VYN_CALLS_H

#include "errors.h"
#include "recorded_args.h"
#include "session.h"
#include "vyn_api.h"
#if VYN_TEST_CONTROL
#include "recording.h"
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace vyn {

#if VYN_TEST_CONTROL
// True while test control neither records nor injects: a call that succeeds
// then leaves no trace, so a hot call sure to succeed may skip api_call().
inline bool test_control_idle() {
    return !detail::recording_on.load(std::memory_order_relaxed) &&
           detail::injection_count.load(std::memory_order_relaxed) == 0;
}
#else
constexpr bool test_control_idle() {
    return true;
}
#endif

// One exported function call in progress.
struct Call {
    const char *function = "";
    SessionRef session;  // live session of the handle argument, or none
    std::string detail;  // appended to the last error text; never a secret
    bool logged = false; // the work logged its failure itself
#if VYN_TEST_CONTROL
    Injection injection;
    bool recording = false;
    uint64_t sequence = 0;
    uint64_t epoch = 0;
    std::unique_ptr<Args> args; // only while recording
#endif
};

// Test control's part in a call; without it nothing is recorded or
// injected, and the arguments are never built.
#if VYN_TEST_CONTROL
inline bool recorded(const Call &call) {
    return call.recording;
}
template <typename BuildArgs> void record_args(Call &call, BuildArgs &&build_args) {
    if (call.recording) {
        call.args = std::make_unique<Args>(build_args());
    }
}
inline bool injected(const Call &call) {
    return call.injection.active;
}
// The injection returns its code before the work runs.
inline bool injection_skips_work(const Call &call) {
    return call.injection.active && !call.injection.do_work;
}
// What the call returns: the injected code, or the work's own.
inline vyn_error_t injected_result(const Call &call, vyn_error_t own) {
    return call.injection.active ? call.injection.code : own;
}
#else
constexpr bool recorded(const Call &) {
    return false;
}
template <typename BuildArgs> void record_args(Call &, BuildArgs &&) {}
constexpr bool injected(const Call &) {
    return false;
}
constexpr bool injection_skips_work(const Call &) {
    return false;
}
constexpr vyn_error_t injected_result(const Call &, vyn_error_t own) {
    return own;
}
#endif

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
    if (is_failure(result) || recorded(call)) {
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
        record_args(call, build_args);
        if (injection_skips_work(call)) {
            return injected_result(call, VYN_SUCCESS);
        }
        return injected_result(call, work(call));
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
        record_args(call, build_args);
        value = work();
        return VYN_SUCCESS;
    });
    finish_call(call, VYN_SUCCESS);
    return value;
}

} // namespace vyn

#endif
