// Test control's side of the call frame: the call log and the injected
// results, and the recorded arguments in the layout of vyn_test.h.
#include "recording.h"
#include "session.h"
#include "vyn_test.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vyn {

namespace detail {
// Checked on every call: a relaxed load is all recording costs while off.
std::atomic<bool> recording_on{false};
// Number of functions with an injection, kept equal to the size of the pending map. It lets
// take_injection() return without locking while there is none.
std::atomic<std::size_t> injection_count{0};
} // namespace detail

using detail::injection_count;
using detail::recording_on;

namespace {

// Calls lie here in the order record_call() received them; recorded_calls() sorts its copy by
// start.
struct CallLog {
    std::mutex mutex;
    std::vector<RecordedCall> calls;
};

CallLog &call_log() {
    static CallLog instance;
    return instance;
}

// Not reset by a clear, so sequence numbers keep rising across clears.
std::atomic<uint64_t> next_sequence{0};
// Bumped by every clear, so a call that started before it is not kept.
std::atomic<uint64_t> log_epoch{0};

// `times` is the number of uses left. It is at least 1 while the entry is in the map, as the last
// use erases it.
struct Pending {
    vyn_error_t code;
    uint32_t times;
    bool do_work;
};

struct Injections {
    std::mutex mutex;
    // One entry per function name. The transparent comparator lets find() take a string_view, so a
    // lookup builds no std::string.
    std::map<std::string, Pending, std::less<>> pending;
};

Injections &injections() {
    static Injections instance;
    return instance;
}
RecordedArg make_arg(const char *name, int32_t kind) {
    RecordedArg arg;
    arg.name = name;
    arg.kind = kind;
    return arg;
}

} // namespace

RecordedArg arg_null(const char *name) {
    return make_arg(name, VYN_TEST_ARG_NULL);
}

RecordedArg arg_text(const char *name, const char *text) {
    if (text == nullptr) {
        return arg_null(name);
    }
    RecordedArg arg = make_arg(name, VYN_TEST_ARG_TEXT);
    arg.bytes = text;
    arg.length = arg.bytes.size();
    return arg;
}

RecordedArg arg_bytes(const char *name, const void *data, uint64_t length) {
    RecordedArg arg = make_arg(name, data == nullptr ? VYN_TEST_ARG_NULL : VYN_TEST_ARG_BYTES);
    if (data != nullptr) {
        arg.bytes.assign(static_cast<const char *>(data), length);
    }
    // Set for null data too, so the log still shows the length the caller passed with it.
    arg.length = length;
    return arg;
}

// The secret's characters are never copied into the argument, so they cannot reach the log.
RecordedArg arg_secret(const char *name, const char *secret) {
    if (secret == nullptr) {
        return arg_null(name);
    }
    RecordedArg arg = make_arg(name, VYN_TEST_ARG_SECRET);
    arg.length = std::strlen(secret);
    return arg;
}

RecordedArg arg_int(const char *name, int64_t value) {
    RecordedArg arg = make_arg(name, VYN_TEST_ARG_INT);
    arg.i = value;
    return arg;
}

RecordedArg arg_uint(const char *name, uint64_t value) {
    RecordedArg arg = make_arg(name, VYN_TEST_ARG_UINT);
    arg.u = value;
    return arg;
}

RecordedArg arg_double(const char *name, double value) {
    RecordedArg arg = make_arg(name, VYN_TEST_ARG_DOUBLE);
    arg.d = value;
    return arg;
}

RecordedArg arg_handle(const char *name, vyn_handle_t handle) {
    if (handle == nullptr) {
        return arg_null(name);
    }
    RecordedArg arg = make_arg(name, VYN_TEST_ARG_HANDLE);
    // The serial also resolves for a closed handle. A value that is no handle of ours is still of
    // HANDLE kind, with serial 0.
    arg.u = handle_serial(handle);
    return arg;
}

RecordedArg arg_pointer(const char *name, const void *pointer) {
    RecordedArg arg = make_arg(name, pointer == nullptr ? VYN_TEST_ARG_NULL : VYN_TEST_ARG_POINTER);
    // Kept as a number and never read through, so the record does not depend on how long the
    // memory lives.
    arg.u = reinterpret_cast<uintptr_t>(pointer);
    return arg;
}

RecordedArg arg_list(const char *name, Args items) {
    RecordedArg arg = make_arg(name, VYN_TEST_ARG_LIST);
    arg.items = std::move(items);
    return arg;
}

RecordedArg arg_texts(const char *name, const char *const *texts, uint64_t count) {
    if (texts == nullptr) {
        RecordedArg arg = arg_null(name);
        // Keeps the count passed with a null array. A non-null array with count 0 gives an empty
        // LIST instead.
        arg.length = count;
        return arg;
    }
    Args items;
    items.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        // A null entry becomes an item of NULL kind, so later texts keep their positions.
        items.push_back(arg_text("", texts[i]));
    }
    return arg_list(name, std::move(items));
}

bool recording() {
    return recording_on.load(std::memory_order_relaxed);
}

void set_recording(bool on) {
    // Cleared before the flag goes up, so that the clear cannot drop calls recorded after it.
    // Switching off leaves the log readable.
    if (on) {
        clear_recorded_calls();
    }
    recording_on.store(on);
}

void clear_recorded_calls() {
    CallLog &log = call_log();
    // Outlives the lock below, so the old records are freed after the mutex is released.
    std::vector<RecordedCall> dropped;
    std::lock_guard<std::mutex> lock(log.mutex);
    // Bumped under the mutex that record_call() compares under. A call started earlier is either
    // already in the log and swapped out here, or finds a newer epoch and is not added.
    ++log_epoch;
    dropped.swap(log.calls);
}

std::vector<RecordedCall> recorded_calls() {
    std::vector<RecordedCall> calls;
    {
        CallLog &log = call_log();
        std::lock_guard<std::mutex> lock(log.mutex);
        calls = log.calls;
    }
    // A call nested in another can be logged first: if the outer one has sequence 4 and the inner
    // one 5, the log may hold 5, 4. Sorting the copy needs no lock.
    std::stable_sort(calls.begin(), calls.end(), [](const RecordedCall &a, const RecordedCall &b) {
        return a.sequence < b.sequence;
    });
    return calls;
}

void set_injection(const char *function, vyn_error_t code, uint32_t times, bool do_work) {
    Injections &in = injections();
    std::lock_guard<std::mutex> lock(in.mutex);
    if (times == 0) {
        auto found = in.pending.find(std::string_view(function));
        if (found != in.pending.end()) {
            in.pending.erase(found);
        }
    } else {
        // Replaces an earlier injection of the same function, uses left included; the counts do
        // not add up.
        in.pending[function] = Pending{code, times, do_work};
    }
    // Stored while the mutex is held, so that concurrent changes cannot leave the count out of
    // step with the map.
    injection_count.store(in.pending.size());
}

void clear_injections() {
    Injections &in = injections();
    std::lock_guard<std::mutex> lock(in.mutex);
    in.pending.clear();
    injection_count.store(0);
}

Injection take_injection(const char *function) {
    // Relaxed and unlocked: a call racing with set_injection() on another thread may still miss
    // the new injection.
    if (injection_count.load(std::memory_order_relaxed) == 0) {
        return {};
    }
    Injections &in = injections();
    std::lock_guard<std::mutex> lock(in.mutex);
    auto found = in.pending.find(std::string_view(function));
    if (found == in.pending.end()) {
        return {};
    }
    // Copied out before the erase below invalidates `found`.
    Injection injection{true, found->second.code, found->second.do_work};
    // With times 2, the first call leaves 1, the second reaches 0 and erases the entry, and the
    // third gets an inactive injection.
    if (--found->second.times == 0) {
        in.pending.erase(found);
        injection_count.store(in.pending.size());
    }
    return injection;
}

// Both values must be taken as the call starts and the epoch handed back to record_call() at its
// end.
void start_recorded_call(uint64_t &sequence, uint64_t &epoch) {
    sequence = next_sequence.fetch_add(1);
    epoch = log_epoch.load();
}

void record_call(RecordedCall record, uint64_t epoch) {
    CallLog &log = call_log();
    std::lock_guard<std::mutex> lock(log.mutex);
    // A call that started in epoch 3 and ends after a clear finds 4 here, and its record is
    // dropped.
    if (log_epoch.load() == epoch) {
        log.calls.push_back(std::move(record));
    }
}

} // namespace vyn
