// Helpers of the query and time-series tests.
#ifndef VYN_TEST_QUERY_SUPPORT_H
#define VYN_TEST_QUERY_SUPPORT_H

#include "support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace query_testing {

// Seconds since the epoch of a UTC date and time, computed by the C library
// (not by the code under test).
int64_t epoch(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A point as text: "d:1.5", "i:-3", "s:abc", "b:6162", "t:SECONDS.NNNNNNNNN", "c:4", with
// "null" for the absent form of the point's type (D/I/S/B/T/C + ":null"), "?7"
// for unknown types. A stored NaN double reads "d:nan".
std::string point_text(const vyn_point_t &point);

// A result owned until scope end, then given back.
class Result {
  public:
    Result(vyn_handle_t handle, vyn_query_result_t *result) : handle_(handle), result_(result) {}
    ~Result();
    Result(Result &&other) noexcept : handle_(other.handle_), result_(other.result_) {
        other.result_ = nullptr;
    }
    Result &operator=(Result &&other) noexcept;
    Result() = default;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    const vyn_query_result_t *get() const { return result_; }
    bool null() const { return result_ == nullptr; }
    std::vector<std::string> columns() const;
    // Every row as texts of its points.
    std::vector<std::vector<std::string>> rows() const;
    // One column's points as texts.
    std::vector<std::string> column(std::size_t index) const;

  private:
    void give_back();

    vyn_handle_t handle_ = nullptr;
    vyn_query_result_t *result_ = nullptr;
};

// The networked cluster of VYN_TEST_URI, or an embedded one of its own.
std::string cluster_uri();

// A connected handle on a cluster of its own, or on the networked one.
class QueryTest : public vyn_testing::LibraryTest {
  protected:
    void SetUp() override;

    // Runs a statement; the code, and a result when there is one.
    vyn_error_t query(const std::string &text, Result *result = nullptr);
    // A statement that must succeed without a result (CREATE, DROP, INSERT).
    void run(const std::string &text);
    // A SELECT that must succeed.
    Result select(const std::string &text);

    vyn_testing::Handle handle;
};

} // namespace query_testing

#endif
