// Time-series entries: columnar storage sorted by time.
#ifndef VYN_TIMESERIES_H
#define VYN_TIMESERIES_H

#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vyn {

// A point in time, nanoseconds always in [0, 1e9).
struct Time {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

inline bool operator<(const Time &a, const Time &b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
}
inline bool operator==(const Time &a, const Time &b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}
inline bool operator!=(const Time &a, const Time &b) {
    return !(a == b);
}
inline bool operator<=(const Time &a, const Time &b) {
    return !(b < a);
}

constexpr int64_t kNanosPerSecond = 1000000000;

inline bool valid_time(const vyn_time_t &t) {
    return t.nanoseconds >= 0 && t.nanoseconds < kNanosPerSecond;
}

// Exact arithmetic on times: nanoseconds since the epoch fit 128 bits.
using Nanos = __int128;
inline Nanos to_nanos(const Time &t) {
    return static_cast<Nanos>(t.seconds) * kNanosPerSecond + t.nanoseconds;
}
// False when the seconds leave the range of int64_t.
bool from_nanos(Nanos nanos, Time &t);

// Column types are the point types they read back as.
constexpr int32_t kColumnTypes[] = {VYN_POINT_DOUBLE, VYN_POINT_INT64, VYN_POINT_BLOB,
                                    VYN_POINT_STRING, VYN_POINT_TIMESTAMP};
// "DOUBLE", "INT64"...; "?" for other values.
const char *type_name(int32_t type);

// The BLOB or STRING cells of a column end to end in one buffer, cell r
// ending at ends[r]: a cell costs no allocation of its own, and a column
// reads front to back in order.
class ByteColumn {
  public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t row) const {
        std::size_t start = row == 0 ? 0 : ends_[row - 1];
        return std::string_view(data_).substr(start, ends_[row] - start);
    }
    std::string_view back() const { return (*this)[size() - 1]; }

    // Each change below is all or nothing when memory runs out.
    void reserve(std::size_t rows) { ends_.reserve(rows); }
    void push_back(std::string_view bytes);
    void emplace_back() { ends_.push_back(data_.size()); }
    // Replaces the last cell.
    void set_back(std::string_view bytes);
    void truncate(std::size_t rows);
    // Moves every cell of `other` after these.
    void append_all(ByteColumn &other);
    // Keeps the first `keep` cells, then lays out `order`: indexes of these
    // cells, or with `from_other` set, indexes into `other`.
    void merge(std::size_t keep, const ByteColumn &other, const std::vector<uint64_t> &order,
               uint64_t from_other);

    friend bool operator==(const ByteColumn &a, const ByteColumn &b) {
        return a.ends_ == b.ends_ && a.data_ == b.data_;
    }

  private:
    std::string data_;
    std::vector<uint64_t> ends_;
};

// One column's cells; only the vector of its type is used.
struct Cells {
    int32_t type = VYN_POINT_DOUBLE;
    std::vector<uint8_t> present; // one per row
    std::vector<double> d;
    std::vector<int64_t> i;
    std::vector<Time> t;
    ByteColumn bytes; // BLOB, STRING

    explicit Cells(int32_t type = VYN_POINT_DOUBLE) : type(type) {}
    std::size_t size() const { return present.size(); }
    void reserve(std::size_t rows);
    // Adds an absent cell. Inline: a batch table's every row adds one to
    // each of its columns.
    void push_absent() {
        present.push_back(0);
        switch (type) {
        case VYN_POINT_DOUBLE:
            d.push_back(0);
            break;
        case VYN_POINT_INT64:
            i.push_back(0);
            break;
        case VYN_POINT_TIMESTAMP:
            t.push_back(Time{});
            break;
        default:
            bytes.emplace_back();
            break;
        }
    }
    void append(const Cells &from, std::size_t row);
    void truncate(std::size_t rows);
};

// Rows in columnar form: times[r] and columns[c] cell r.
struct Rows {
    std::vector<Time> times;
    std::vector<Cells> columns;
    std::size_t size() const { return times.size(); }
};

struct ColumnDef {
    std::string name;
    int32_t type;
};

struct TimeSeries {
    std::vector<ColumnDef> columns;
    Rows rows; // sorted by time; equal times in arrival order

    explicit TimeSeries(std::vector<ColumnDef> defs);

    // Index of the column of that name, or -1.
    int find(std::string_view name) const;
    // Adds rows given in any order; their columns match `columns`.
    void insert(Rows incoming);
    // Rows [first, last) of times in [from, to), found by binary search.
    std::pair<std::size_t, std::size_t> range(const Time &from, const Time &to) const;
};

// Empty rows shaped for `series`.
Rows empty_rows(const TimeSeries &series);

} // namespace vyn

#endif
