// vyn_test.h: query results programmed for the next vyn_query calls.
#include "query_programmed.h"
#include "vyn_test.h"

#include <deque>
#include <mutex>
#include <optional>

using namespace vyn;

namespace {

// A result is assembled in `building` over several calls and moves to `queue` only when it is
// ended, so take_programmed_result() never sees a half-built one. One mutex guards both members;
// it is held for one step at a time, not from begin to end.
struct Programmed {
    std::mutex mutex;
    std::optional<ProgrammedResult> building;
    std::deque<ProgrammedResult> queue;
};

Programmed &programmed() {
    static Programmed instance;
    return instance;
}

// Runs f(ProgrammedResult &) on the description being built, if any.
template <typename F> void with_building(F &&f) noexcept {
    try {
        Programmed &p = programmed();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.building) {
            f(*p.building);
        }
    } catch (...) {
        // Out of memory: the description misses that part, nothing else.
    }
}

} // namespace

namespace vyn {

// Leaves `out` untouched when nothing is queued.
bool take_programmed_result(ProgrammedResult &out) {
    Programmed &p = programmed();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.queue.empty()) {
        return false;
    }
    out = std::move(p.queue.front());
    p.queue.pop_front();
    return true;
}

void clear_programmed_results() {
    // Declared before the lock, so it is destroyed after the mutex is let go: freeing the queued
    // results holds up no other thread.
    std::deque<ProgrammedResult> dropped;
    Programmed &p = programmed();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.building.reset();
    dropped.swap(p.queue);
}

} // namespace vyn

void vyn_test_query_result_begin(vyn_error_t code, int has_result, uint64_t scanned) {
    try {
        Programmed &p = programmed();
        std::lock_guard<std::mutex> lock(p.mutex);
        // Replaces a description that was begun but never ended; that one is dropped without
        // reaching the queue.
        p.building.emplace();
        p.building->code = code;
        p.building->has_result = has_result != 0;
        p.building->scanned = scanned;
    } catch (...) {
    }
}

void vyn_test_query_result_column(const char *name, uint64_t length) {
    with_building([&](ProgrammedResult &r) { r.builder.column(name, length); });
}

void vyn_test_query_result_row(void) {
    with_building([](ProgrammedResult &r) { r.builder.row(); });
}

void vyn_test_query_result_cell(int32_t type, uint64_t word0, uint64_t word1, const void *bytes,
                                uint64_t length) {
    with_building([&](ProgrammedResult &r) {
        // A cell belongs to the current row, so one given before the first row is ignored.
        if (r.builder.row_count() == 0) {
            return;
        }
        // These two types take their value from `bytes` and `length`, and the words are ignored;
        // for the other types it is the reverse.
        if (type == VYN_POINT_BLOB || type == VYN_POINT_STRING) {
            r.builder.cell_bytes(type, bytes, length);
        } else {
            r.builder.cell_raw(type, word0, word1);
        }
    });
}

void vyn_test_query_result_end(void) {
    try {
        Programmed &p = programmed();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.building) {
            p.queue.push_back(std::move(*p.building));
            // A moved-from optional still counts as filled. Without the reset, a second end would
            // queue the emptied description again.
            p.building.reset();
        }
    } catch (...) {
    }
}

void vyn_test_query_result_clear(void) {
    try {
        clear_programmed_results();
    } catch (...) {
    }
}

// Counts ended descriptions only, not the one still being built.
uint64_t vyn_test_query_results_pending(void) {
    try {
        Programmed &p = programmed();
        std::lock_guard<std::mutex> lock(p.mutex);
        return p.queue.size();
    } catch (...) {
        return 0;
    }
}
