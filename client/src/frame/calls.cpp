#include "calls.h"
#include "errors.h"
#include "logging.h"

#include <mutex>
#include <string>

namespace vyn {

namespace {

// What a caller asked and got an ordinary answer for is debug; any other
// refusal is worth a warning; only the system failing is an error.
int32_t failure_level(vyn_error_t code) {
    if (is_ordinary_outcome(code)) {
        return VYN_LOG_DEBUG;
    }
    return (code & VYN_ORIGIN_MASK) == VYN_ORIGIN_SYSTEM ? VYN_LOG_ERROR : VYN_LOG_WARNING;
}

} // namespace

void begin_call(Call &call, const char *function, vyn_handle_t handle, bool injectable) {
    call.function = function;
#if VYN_TEST_CONTROL
    if (recording()) {
        call.recording = true;
        start_recorded_call(call.sequence, call.epoch);
    }
#endif
    if (handle != nullptr) {
        call.session.borrow(handle);
    }
#if VYN_TEST_CONTROL
    if (injectable && detail::injection_count.load(std::memory_order_relaxed) != 0) {
        call.injection = take_injection(function);
    }
#else
    (void)injectable;
#endif
}

void end_call(Call &call, vyn_error_t result) noexcept {
    if (is_failure(result)) {
        try {
            if (injected(call)) {
                call.detail.clear(); // the work's context belongs to its own result
                call.logged = false;
            }
            std::string text = error_text(result);
            if (!call.detail.empty()) {
                text += " (" + call.detail + ")";
            }
            if (call.session) {
                std::lock_guard<std::mutex> lock(call.session->mutex);
                call.session->last_error = text;
            }
            if (!call.logged) {
                log(failure_level(result), call.function, ": ", text);
            }
        } catch (...) {
            // Out of memory while reporting: the code still reaches the caller.
        }
    }
#if VYN_TEST_CONTROL
    if (!call.recording) {
        return;
    }
    try {
        RecordedCall record;
        record.function = call.function;
        record.thread = thread_number();
        record.result = result;
        if (call.args) {
            record.args = std::move(*call.args);
        }
        record.sequence = call.sequence;
        record_call(std::move(record), call.epoch);
    } catch (...) {
        // A record lost to lack of memory must not change the call's result.
    }
#endif
}

vyn_error_t require_session(const Call &call) {
    return call.session ? VYN_SUCCESS : VYN_INVALID_HANDLE;
}

vyn_error_t require_engine(const Call &call, std::shared_ptr<Engine> &engine) {
    if (!call.session) {
        return VYN_INVALID_HANDLE;
    }
    engine = session_engine(*call.session);
    return engine ? VYN_SUCCESS : VYN_NOT_CONNECTED;
}

vyn_error_t require_engine(const Call &call, Engine *&engine) {
    if (!call.session) {
        return VYN_INVALID_HANDLE;
    }
    engine = call.session->connected.load(std::memory_order_acquire);
    return engine ? VYN_SUCCESS : VYN_NOT_CONNECTED;
}

} // namespace vyn
