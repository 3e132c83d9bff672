/*
 * Gives the tests unique addresses, the last error's text, the captured log lines and the recorded
 * calls. Both log callbacks put their lines, marked 1 or 2, into one list behind a mutex, and
 * readers get a copy of it. The fixture resets the library's test control and then empties the
 * list, before and after each test, so that no test sees another's lines.
 */
#include "support.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace vyn_testing {

namespace {

std::mutex lines_mutex;
std::vector<LogLine> lines;

// Copies the time and the text, so a kept line does not hang on pointers that belong to the
// caller.
void capture(int sink, int32_t level, const vyn_log_time_t *time, uint64_t pid, uint64_t tid,
             const char *message) {
    std::lock_guard<std::mutex> lock(lines_mutex);
    lines.push_back(LogLine{sink, level, *time, pid, tid, message});
}

} // namespace

std::string unique_uri(const char *label) {
    // Atomic, so threads asking at once get different numbers; the first is 1.
    static std::atomic<int> next{0};
    return "vyn+embedded://" + std::string(label) + "-" + std::to_string(++next);
}

std::string last_error(vyn_handle_t handle) {
    vyn_message_t message{nullptr, 0};
    EXPECT_EQ(vyn_get_last_error(handle, nullptr, &message), VYN_SUCCESS);
    if (message.data == nullptr) {
        ADD_FAILURE() << "vyn_get_last_error left the text null";
        return {};
    }
    EXPECT_EQ(message.length, std::strlen(message.data));
    return std::string(message.data, message.length);
}

void capture_sink_1(int32_t level, const vyn_log_time_t *time, uint64_t pid, uint64_t tid,
                    const char *message) {
    capture(1, level, time, pid, tid, message);
}

void capture_sink_2(int32_t level, const vyn_log_time_t *time, uint64_t pid, uint64_t tid,
                    const char *message) {
    capture(2, level, time, pid, tid, message);
}

std::vector<LogLine> captured_lines() {
    std::lock_guard<std::mutex> lock(lines_mutex);
    return lines;
}

void clear_captured_lines() {
    std::lock_guard<std::mutex> lock(lines_mutex);
    lines.clear();
}

std::vector<LogLine> lines_containing(const std::string &text) {
    std::vector<LogLine> found;
    // Searches a copy, so logging threads are not held up meanwhile.
    for (const LogLine &line : captured_lines()) {
        if (line.message.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

void LibraryTest::SetUp() {
    vyn_test_reset();
    clear_captured_lines();
}

void LibraryTest::TearDown() {
    vyn_test_reset();
    clear_captured_lines();
}

// Throws on an index out of range, as a reference cannot stand for "none".
const vyn_test_call_t &Calls::operator[](uint64_t index) const {
    const vyn_test_call_t *call = vyn_test_calls_at(calls_, index);
    if (call == nullptr) {
        throw std::out_of_range("no recorded call " + std::to_string(index));
    }
    return *call;
}

const vyn_test_arg_t *find_arg(const vyn_test_call_t &call, const char *name) {
    for (uint64_t i = 0; i < call.arg_count; ++i) {
        if (std::strcmp(call.args[i].name, name) == 0) {
            return &call.args[i];
        }
    }
    return nullptr;
}

} // namespace vyn_testing
