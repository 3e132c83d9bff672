// vyn_test.h: observation and fault injection for tests. These functions
// are not recorded themselves.
#include "calls.h"
#include "logging.h"
#include "release.h"
#include "session.h"
#include "vyn_test.h"

#include <cstring>
#include <deque>
#include <thread>

using namespace vyn;

// A deep copy of the call log in the layout of vyn_test.h.
struct vyn_test_calls {
    // The views built by vyn_test_take_calls borrow from this copy: `bytes` pointers come from
    // c_str() on its strings. Reassigning or resizing it afterwards would leave them dangling.
    std::vector<RecordedCall> source; // never changed once the views exist
    // One array per non-empty argument list, nested lists included. The `args` and `items`
    // pointers of the views point into these arrays.
    std::deque<std::vector<vyn_test_arg_t>> arg_arrays;
    std::vector<vyn_test_call_t> calls;
};

namespace {

// Returns the view of `args`, stored in `snapshot` (a deque keeps earlier
// arrays in place while nested ones are added).
const vyn_test_arg_t *view_args(vyn_test_calls &snapshot, const Args &args) {
    // An empty list has no array: the caller gets null here and sets a count of 0 beside it. This
    // also ends the recursion for arguments without items.
    if (args.empty()) {
        return nullptr;
    }
    std::vector<vyn_test_arg_t> &views = snapshot.arg_arrays.emplace_back();
    views.reserve(args.size());
    for (const RecordedArg &arg : args) {
        vyn_test_arg_t view{};
        view.name = arg.name;
        view.kind = arg.kind;
        view.i = arg.i;
        view.u = arg.u;
        view.d = arg.d;
        // Other kinds get a null `bytes`. An empty text still gets a non-null pointer, to a lone
        // terminator, so it can be told from an argument without bytes.
        bool has_bytes = arg.kind == VYN_TEST_ARG_TEXT || arg.kind == VYN_TEST_ARG_BYTES;
        view.bytes = has_bytes ? arg.bytes.c_str() : nullptr;
        view.length = arg.length;
        // A list argument recurses and gets an array of its own: with two items, `items` points at
        // two views and `item_count` is 2.
        view.items = view_args(snapshot, arg.items);
        view.item_count = arg.items.size();
        views.push_back(view);
    }
    return views.data();
}

} // namespace

void vyn_test_record(int on) {
    set_recording(on != 0);
}

void vyn_test_clear_calls(void) {
    clear_recorded_calls();
}

// Returns a snapshot the caller owns and passes to vyn_test_calls_free, or null when building it
// throws. A half-built snapshot is then freed by the unique_ptr.
vyn_test_calls_t *vyn_test_take_calls(void) {
    try {
        auto snapshot = std::make_unique<vyn_test_calls>();
        // Has to come first, since the views below point into this copy.
        snapshot->source = recorded_calls();
        snapshot->calls.reserve(snapshot->source.size());
        for (const RecordedCall &call : snapshot->source) {
            vyn_test_call_t view{};
            view.function = call.function;
            view.thread = call.thread;
            view.result = call.result;
            view.args = view_args(*snapshot, call.args);
            view.arg_count = call.args.size();
            snapshot->calls.push_back(view);
        }
        return snapshot.release();
    } catch (...) {
        return nullptr;
    }
}

uint64_t vyn_test_calls_count(const vyn_test_calls_t *calls) {
    return calls == nullptr ? 0 : calls->calls.size();
}

// Null for a null snapshot or an index past the end. The view belongs to the snapshot and is valid
// until that is freed.
const vyn_test_call_t *vyn_test_calls_at(const vyn_test_calls_t *calls, uint64_t index) {
    if (calls == nullptr || index >= calls->calls.size()) {
        return nullptr;
    }
    return &calls->calls[index];
}

void vyn_test_calls_free(vyn_test_calls_t *calls) {
    delete calls;
}

uint64_t vyn_test_thread_id(void) {
    return thread_number();
}

// A null `function` is ignored, and the caller is not told.
void vyn_test_inject(const char *function, vyn_error_t code, uint32_t times, int do_work) {
    if (function == nullptr) {
        return;
    }
    try {
        set_injection(function, code, times, do_work != 0);
    } catch (...) {
        // Nothing to report through: the injection is simply not set.
    }
}

void vyn_test_clear_injections(void) {
    clear_injections();
}

uint64_t vyn_test_live_allocations(void) {
    return live_allocation_count();
}

uint64_t vyn_test_open_handles(void) {
    return live_session_count();
}

uint64_t vyn_test_log_callbacks(void) {
    return log_callback_count();
}

// Returns 1 as soon as one live session holds both the name and the key. Null arguments, no match
// and an exception all give 0, so 0 alone does not prove that the search was completed.
int vyn_test_credentials_held(const char *user_name, const char *secret_key) {
    if (user_name == nullptr || secret_key == nullptr) {
        return 0;
    }
    try {
        std::size_t secret_length = std::strlen(secret_key);
        for (const std::shared_ptr<Session> &session : live_sessions()) {
            // Held while the credentials are read, and released on the early return too.
            std::lock_guard<std::mutex> lock(session->mutex);
            if (session->credentials && session->credentials->user_name == user_name &&
                session->credentials->secret_key.equals(secret_key, secret_length)) {
                return 1;
            }
        }
    } catch (...) {
    }
    return 0;
}

void vyn_test_log(int32_t level, const vyn_log_time_t *time, const char *message,
                  int from_library_thread) {
    try {
        vyn_log_time_t when = time != nullptr ? *time : log_time_now();
        std::string text = message != nullptr ? message : "";
        if (from_library_thread) {
            // Capturing by reference is sound because join() waits for the thread before the
            // locals go out of scope. The inner try is needed as well: an exception leaving a
            // thread's function ends the process, and the outer catch would not see it.
            std::thread([&] {
                try {
                    log_emit(level, when, text);
                } catch (...) {
                }
            }).join();
        } else {
            log_emit(level, when, text);
        }
    } catch (...) {
    }
}

void vyn_test_reset(void) {
    // Recording is switched off before the log is cleared, so that calls arriving in between do
    // not fill it again.
    set_recording(false);
    clear_recorded_calls();
    clear_injections();
    log_clear_callbacks();
    vyn_test_query_result_clear();
}
