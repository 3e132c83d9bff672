/*
 * Gives query tests a connected handle, ownership of results and a text form to compare them by.
 * QueryTest::SetUp connects, query and select wrap what vyn_query returns in a Result, and its
 * rows pass through point_text. A Result releases through the handle it came from, so that handle
 * must stay open until the Result is gone.
 */
#include "test_query_support.h"
#include "entry_support.h"

#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace query_testing {

// The tm fields count years from 1900 and months from 0, so December 2026 is 126 and 11. timegm
// reads them as UTC, where mktime would apply the local time zone.
int64_t epoch(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return static_cast<int64_t>(timegm(&parts));
}

namespace {

// The unsigned cast matters: as a signed char, 0x80 would widen to ffffff80 and be cut to "ff".
std::string hex(const void *data, uint64_t length) {
    std::string out;
    char two[3];
    for (uint64_t k = 0; k < length; ++k) {
        std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char *>(data)[k]);
        out += two;
    }
    return out;
}

} // namespace

// Malformed byte values come back as "bad:" texts instead of failing here, so the caller's
// comparison fails and shows the reason.
std::string point_text(const vyn_point_t &point) {
    char buffer[64];
    switch (point.type) {
    case VYN_POINT_DOUBLE: {
        double d = point.value.d;
        if (std::isnan(d)) {
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            // The absent form is the quiet NaN the library writes.
            return bits == 0x7ff8000000000000ull ? "D:null" : "d:nan";
        }
        // Seventeen significant digits tell any two different doubles apart; 1.5 still prints as
        // "1.5".
        std::snprintf(buffer, sizeof buffer, "d:%.17g", d);
        return buffer;
    }
    case VYN_POINT_INT64:
        if (point.value.i == INT64_MIN) {
            return "I:null";
        }
        return "i:" + std::to_string(point.value.i);
    case VYN_POINT_COUNT:
        if (point.value.count == UINT64_MAX) {
            return "C:null";
        }
        return "c:" + std::to_string(point.value.count);
    case VYN_POINT_TIMESTAMP:
        // Both halves must hold the minimum; one alone is printed as a time.
        if (point.value.t.seconds == INT64_MIN && point.value.t.nanoseconds == INT64_MIN) {
            return "T:null";
        }
        // Nine padded digits keep the fraction readable: 5 seconds and 7 nanoseconds give
        // "t:5.000000007".
        std::snprintf(buffer, sizeof buffer, "t:%" PRId64 ".%09" PRId64, point.value.t.seconds,
                      point.value.t.nanoseconds);
        return buffer;
    case VYN_POINT_STRING:
    case VYN_POINT_BLOB: {
        const char *tag = point.type == VYN_POINT_STRING ? "s:" : "b:";
        // Absent means null data and zero length. An empty string has non-null data and reads
        // "s:".
        if (point.value.bytes.data == nullptr) {
            return point.value.bytes.length == 0
                       ? std::string(point.type == VYN_POINT_STRING ? "S:null" : "B:null")
                       : std::string("bad: null data with a length");
        }
        const char *data = static_cast<const char *>(point.value.bytes.data);
        // Reads one byte past the stated length, where the library must place a terminator that
        // the length leaves out.
        if (data[point.value.bytes.length] != '\0') {
            return "bad: not NUL-terminated";
        }
        if (point.type == VYN_POINT_STRING) {
            return tag + std::string(data, point.value.bytes.length);
        }
        return tag + hex(data, point.value.bytes.length);
    }
    case VYN_POINT_NONE:
        return "none";
    default:
        return "?" + std::to_string(point.type);
    }
}

// Clearing the pointer makes a second call do nothing, so the destructor can follow a move or an
// earlier release.
void Result::give_back() {
    if (result_ != nullptr) {
        EXPECT_EQ(vyn_release(handle_, result_), VYN_SUCCESS);
        result_ = nullptr;
    }
}

Result::~Result() {
    give_back();
}

// The old result goes back through its own handle before handle_ is overwritten. Without the self
// check, assigning a Result to itself would release it and leave it empty.
Result &Result::operator=(Result &&other) noexcept {
    if (this != &other) {
        give_back();
        handle_ = other.handle_;
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

// No result gives an empty list. Names need non-null data, since the terminator is checked through
// it.
std::vector<std::string> Result::columns() const {
    std::vector<std::string> names;
    if (result_ == nullptr) {
        return names;
    }
    for (uint64_t c = 0; c < result_->column_count; ++c) {
        const vyn_column_name_t &name = result_->column_names[c];
        EXPECT_EQ(name.data[name.length], '\0');
        names.emplace_back(name.data, name.length);
    }
    return names;
}

std::vector<std::vector<std::string>> Result::rows() const {
    std::vector<std::vector<std::string>> out;
    if (result_ == nullptr) {
        return out;
    }
    for (uint64_t r = 0; r < result_->row_count; ++r) {
        std::vector<std::string> row;
        for (uint64_t c = 0; c < result_->column_count; ++c) {
            const vyn_point_t &point = result_->rows[r][c];
            EXPECT_EQ(point.reserved, 0u);
            row.push_back(point_text(point));
        }
        out.push_back(std::move(row));
    }
    return out;
}

// An index beyond the row gives "missing" for each row, so a wrong index shows as a mismatch and
// not as an empty list.
std::vector<std::string> Result::column(std::size_t index) const {
    std::vector<std::string> out;
    for (const auto &row : rows()) {
        out.push_back(index < row.size() ? row[index] : "missing");
    }
    return out;
}

std::string cluster_uri() {
    std::string networked = vyn_testing::networked_uri();
    return networked.empty() ? vyn_testing::unique_uri("ts") : networked;
}

void QueryTest::SetUp() {
    LibraryTest::SetUp();
    // With VYN_TEST_URI the same tests run on that networked cluster, one
    // at a time, each from an empty cluster.
    ASSERT_EQ(vyn_connect(handle, cluster_uri().c_str()), VYN_SUCCESS)
        << vyn_testing::last_error(handle);
    // Only the networked cluster outlives a test and needs emptying; an embedded one gets a unique
    // URI each time.
    if (!vyn_testing::networked_uri().empty()) {
        ASSERT_EQ(vyn_purge_all(handle, 1000), VYN_SUCCESS) << vyn_testing::last_error(handle);
    }
}

// Expects nothing of the code, so it also suits statements meant to fail. A result passed in is
// overwritten even when no answer came, which releases what it held.
vyn_error_t QueryTest::query(const std::string &text, Result *result) {
    vyn_query_result_t *out = reinterpret_cast<vyn_query_result_t *>(&out); // must be cleared
    vyn_error_t code = vyn_query(handle, text.c_str(), &out);
    if (result != nullptr) {
        *result = Result(handle, out);
    } else if (out != nullptr) {
        // Takes ownership only to release the unwanted answer at the end of this block.
        Result given_back(handle, out);
    }
    return code;
}

void QueryTest::run(const std::string &text) {
    vyn_query_result_t *out = reinterpret_cast<vyn_query_result_t *>(&out);
    EXPECT_EQ(vyn_query(handle, text.c_str(), &out), VYN_SUCCESS)
        << text << ": " << vyn_testing::last_error(handle);
    EXPECT_EQ(out, nullptr) << text;
}

// Failed expectations do not stop the test, so the Result may be null: rows() is then empty, but
// get() must be checked before use.
Result QueryTest::select(const std::string &text) {
    vyn_query_result_t *out = nullptr;
    vyn_error_t code = vyn_query(handle, text.c_str(), &out);
    EXPECT_EQ(code, VYN_SUCCESS) << text << ": " << vyn_testing::last_error(handle);
    EXPECT_NE(out, nullptr) << text;
    return Result(handle, out);
}

} // namespace query_testing
