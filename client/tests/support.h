// Shared helpers of the client library's tests.
#ifndef VYN_TEST_SUPPORT_H
#define VYN_TEST_SUPPORT_H

#include "vyn_api.h"
#include "vyn_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyn_testing {

// A handle closed at scope end.
class Handle {
  public:
    Handle() : handle_(vyn_open_tcp()) {}
    ~Handle() { vyn_close(handle_); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    vyn_handle_t get() const { return handle_; }
    operator vyn_handle_t() const { return handle_; }

  private:
    vyn_handle_t handle_;
};

// A URI no other test of this process uses, so clusters start empty.
std::string unique_uri(const char *label = "node");

// The handle's last error text; fails the test if it cannot be read.
std::string last_error(vyn_handle_t handle);

struct LogLine {
    int sink; // 1 or 2: which of the two capture callbacks got it
    int32_t level;
    vyn_log_time_t time;
    uint64_t pid;
    uint64_t tid;
    std::string message;
};

// Two distinct callbacks appending to one list.
void capture_sink_1(int32_t level, const vyn_log_time_t *time, uint64_t pid, uint64_t tid,
                    const char *message);
void capture_sink_2(int32_t level, const vyn_log_time_t *time, uint64_t pid, uint64_t tid,
                    const char *message);
std::vector<LogLine> captured_lines();
void clear_captured_lines();

// Lines containing `text`.
std::vector<LogLine> lines_containing(const std::string &text);

// Resets the test control and the captured lines around each test.
class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

// Owns a snapshot of the recorded calls.
class Calls {
  public:
    Calls() : calls_(vyn_test_take_calls()) {}
    ~Calls() { vyn_test_calls_free(calls_); }
    Calls(const Calls &) = delete;
    Calls &operator=(const Calls &) = delete;
    uint64_t size() const { return vyn_test_calls_count(calls_); }
    const vyn_test_call_t &operator[](uint64_t index) const;
    const vyn_test_calls_t *get() const { return calls_; }

  private:
    vyn_test_calls_t *calls_;
};

// The argument of that name, or null.
const vyn_test_arg_t *find_arg(const vyn_test_call_t &call, const char *name);

} // namespace vyn_testing

#endif
