/*
 * Keeps a table's rows sorted by time while rows arrive in any order. An insert either appends
 * whole columns or works out one merge order from the times and applies that order to the time
 * vector and to each column, so that index r means the same row in all of them. Byte cells share
 * one buffer per column, addressed by end offsets, and have their own append and merge. Range
 * lookups are binary searches that rely on the sorted times.
 */
#include "timeseries.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <numeric>

namespace vyn {

namespace {

// A row of the merged tail: an index into the stored rows, or (with the
// high bit) into the incoming ones.
constexpr uint64_t kIncoming = uint64_t{1} << 63;

// Each index may occur in `order` only once, because the picked element is moved out. Stored picks
// are at or past `keep`.
template <typename T>
void merge_into(std::vector<T> &mine, std::size_t keep, std::vector<T> &theirs,
                const std::vector<uint64_t> &order) {
    std::vector<T> tail;
    tail.reserve(order.size());
    for (uint64_t pick : order) {
        tail.push_back((pick & kIncoming) != 0 ? std::move(theirs[pick & ~kIncoming])
                                               : std::move(mine[pick]));
    }
    // Erase only once the tail is complete: the picks index into the elements being dropped.
    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(keep), mine.end());
    mine.insert(mine.end(), std::make_move_iterator(tail.begin()),
                std::make_move_iterator(tail.end()));
}

void merge_into(ByteColumn &mine, std::size_t keep, ByteColumn &theirs,
                const std::vector<uint64_t> &order) {
    mine.merge(keep, theirs, order, kIncoming);
}

void append_all(ByteColumn &mine, ByteColumn &theirs) {
    mine.append_all(theirs);
}

template <typename T> void append_all(std::vector<T> &mine, std::vector<T> &theirs) {
    if (mine.empty()) {
        mine.swap(theirs);
        return;
    }
    mine.insert(mine.end(), std::make_move_iterator(theirs.begin()),
                std::make_move_iterator(theirs.end()));
}

// Applies `step(mine, theirs)` to the time vectors and to every vector the
// columns use.
template <typename Step> void for_each_vector(Rows &mine, Rows &theirs, Step &&step) {
    step(mine.times, theirs.times);
    for (std::size_t c = 0; c < mine.columns.size(); ++c) {
        Cells &a = mine.columns[c];
        Cells &b = theirs.columns[c];
        step(a.present, b.present);
        // The type is read from `mine` alone, so both sides must have the same columns in the same
        // order.
        switch (a.type) {
        case VYN_POINT_DOUBLE:
            step(a.d, b.d);
            break;
        case VYN_POINT_INT64:
            step(a.i, b.i);
            break;
        case VYN_POINT_TIMESTAMP:
            step(a.t, b.t);
            break;
        default:
            step(a.bytes, b.bytes);
            break;
        }
    }
}

} // namespace

void ByteColumn::push_back(std::string_view bytes) {
    data_.append(bytes.data(), bytes.size());
    // If the offset can't be stored, the bytes just added are cut off again; left there, they
    // would become part of the next cell.
    try {
        ends_.push_back(data_.size());
    } catch (...) {
        data_.resize(data_.size() - bytes.size());
        throw;
    }
}

void ByteColumn::set_back(std::string_view bytes) {
    // Needs at least one cell. `bytes` must not view this column's own buffer, which the reserve
    // may move.
    std::size_t start = size() == 1 ? 0 : ends_[size() - 2];
    data_.reserve(start + bytes.size()); // the only step that can fail
    data_.resize(start);
    data_.append(bytes.data(), bytes.size());
    ends_.back() = data_.size();
}

void ByteColumn::truncate(std::size_t rows) {
    // With ends 3, 5, 9, truncating to 2 rows leaves 5 bytes. Zero rows is handled apart because
    // there is then no last end to read.
    if (rows < size()) {
        ends_.resize(rows);
        data_.resize(rows == 0 ? 0 : ends_.back());
    }
}

void ByteColumn::append_all(ByteColumn &other) {
    if (empty()) {
        data_.swap(other.data_);
        ends_.swap(other.ends_);
        return;
    }
    // Reserving first means the pushes below can't fail after the bytes have been added.
    ends_.reserve(ends_.size() + other.ends_.size());
    // The other column's ends count from its own start, so they shift by the bytes already here:
    // after 5 bytes, ends 2 and 6 become 7 and 11.
    uint64_t base = data_.size();
    data_.append(other.data_);
    for (uint64_t end : other.ends_) {
        ends_.push_back(base + end);
    }
}

void ByteColumn::merge(std::size_t keep, const ByteColumn &other,
                       const std::vector<uint64_t> &order, uint64_t from_other) {
    // Built aside and moved in at the end, so a failed allocation leaves this column as it was and
    // picks can still read the old cells.
    ByteColumn merged;
    merged.ends_.reserve(keep + order.size());
    std::size_t kept_bytes = keep == 0 ? 0 : ends_[keep - 1];
    merged.data_.reserve(data_.size() + other.data_.size());
    merged.data_.assign(data_, 0, kept_bytes);
    merged.ends_.assign(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(keep));
    for (uint64_t pick : order) {
        merged.push_back((pick & from_other) != 0 ? other[pick & ~from_other] : (*this)[pick]);
    }
    *this = std::move(merged);
}

bool from_nanos(Nanos nanos, Time &t) {
    Nanos seconds = nanos / kNanosPerSecond;
    Nanos rest = nanos % kNanosPerSecond;
    // Division truncates toward zero, so times before the epoch need a borrow: -1 gives 0 seconds
    // and rest -1, which becomes second -1 and 999999999 nanoseconds.
    if (rest < 0) {
        rest += kNanosPerSecond;
        seconds -= 1;
    }
    // Checked while still 128 bits wide; on failure `t` is untouched.
    if (seconds < std::numeric_limits<int64_t>::min() ||
        seconds > std::numeric_limits<int64_t>::max()) {
        return false;
    }
    t.seconds = static_cast<int64_t>(seconds);
    t.nanoseconds = static_cast<int64_t>(rest);
    return true;
}

const char *type_name(int32_t type) {
    switch (type) {
    case VYN_POINT_DOUBLE:
        return "DOUBLE";
    case VYN_POINT_INT64:
        return "INT64";
    case VYN_POINT_BLOB:
        return "BLOB";
    case VYN_POINT_STRING:
        return "STRING";
    case VYN_POINT_TIMESTAMP:
        return "TIMESTAMP";
    case VYN_POINT_COUNT:
        return "COUNT";
    default:
        return "?";
    }
}

void Cells::reserve(std::size_t rows) {
    present.reserve(rows);
    switch (type) {
    case VYN_POINT_DOUBLE:
        d.reserve(rows);
        break;
    case VYN_POINT_INT64:
        i.reserve(rows);
        break;
    case VYN_POINT_TIMESTAMP:
        t.reserve(rows);
        break;
    default:
        bytes.reserve(rows);
        break;
    }
}

void Cells::append(const Cells &from, std::size_t row) {
    // An absent cell copies its placeholder value too, which keeps the value vector as long as
    // `present`. Both columns must have the same type.
    present.push_back(from.present[row]);
    switch (type) {
    case VYN_POINT_DOUBLE:
        d.push_back(from.d[row]);
        break;
    case VYN_POINT_INT64:
        i.push_back(from.i[row]);
        break;
    case VYN_POINT_TIMESTAMP:
        t.push_back(from.t[row]);
        break;
    default:
        bytes.push_back(from.bytes[row]);
        break;
    }
}

void Cells::truncate(std::size_t rows) {
    // The minimum keeps resize from growing anything: vectors this type doesn't use stay empty.
    present.resize(std::min(rows, present.size()));
    d.resize(std::min(rows, d.size()));
    i.resize(std::min(rows, i.size()));
    t.resize(std::min(rows, t.size()));
    bytes.truncate(rows);
}

TimeSeries::TimeSeries(std::vector<ColumnDef> defs) : columns(std::move(defs)) {
    // Reads `columns`, which the initializer list has already filled.
    rows = empty_rows(*this);
}

int TimeSeries::find(std::string_view name) const {
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].name == name) {
            return static_cast<int>(c);
        }
    }
    return -1;
}

Rows empty_rows(const TimeSeries &series) {
    Rows rows;
    for (const ColumnDef &def : series.columns) {
        rows.columns.emplace_back(def.type);
    }
    return rows;
}

void TimeSeries::insert(Rows incoming) {
    const std::size_t count = incoming.size();
    if (count == 0) {
        return;
    }
    const std::vector<Time> &times = incoming.times;
    bool sorted = std::is_sorted(times.begin(), times.end());
    // Equality counts as in order, since incoming rows go after stored ones of the same time.
    if (sorted && (rows.times.empty() || rows.times.back() <= times.front())) {
        // The usual case: newer rows, in order, go to the end.
        for_each_vector(rows, incoming, [](auto &mine, auto &theirs) { append_all(mine, theirs); });
        return;
    }
    // Sorts indexes rather than rows, so one order serves every column; the stable sort keeps
    // arrival order among equal times.
    std::vector<uint64_t> incoming_order(count);
    std::iota(incoming_order.begin(), incoming_order.end(), uint64_t{0});
    if (!sorted) {
        std::stable_sort(incoming_order.begin(), incoming_order.end(),
                         [&](uint64_t a, uint64_t b) { return times[a] < times[b]; });
    }
    // Stored rows before the earliest incoming one stay where they are; the
    // rest are merged, stored rows first among equal times.
    const Time &earliest = times[incoming_order.front()];
    // Stored times 1, 3, 5 with incoming 3, 4 give keep 2; the order is then incoming 0, incoming
    // 1, stored 2, making 1, 3, 3, 4, 5.
    std::size_t keep = static_cast<std::size_t>(
        std::upper_bound(rows.times.begin(), rows.times.end(), earliest) - rows.times.begin());
    std::vector<uint64_t> order;
    order.reserve(rows.size() - keep + count);
    std::size_t stored = keep;
    std::size_t next = 0;
    while (stored < rows.size() || next < count) {
        // The test for exhausted incoming rows comes first, as it guards the index; a tie takes
        // the stored row.
        bool take_stored = next == count || (stored < rows.size() &&
                                             !(times[incoming_order[next]] < rows.times[stored]));
        if (take_stored) {
            order.push_back(stored++);
        } else {
            order.push_back(incoming_order[next++] | kIncoming);
        }
    }
    for_each_vector(rows, incoming,
                    [&](auto &mine, auto &theirs) { merge_into(mine, keep, theirs, order); });
}

std::pair<std::size_t, std::size_t> TimeSeries::range(const Time &from, const Time &to) const {
    auto first = std::lower_bound(rows.times.begin(), rows.times.end(), from);
    // Searching from `first` yields an empty range, never a reversed one, when `to` is before
    // `from`.
    auto last = std::lower_bound(first, rows.times.end(), to);
    return {static_cast<std::size_t>(first - rows.times.begin()),
            static_cast<std::size_t>(last - rows.times.begin())};
}

} // namespace vyn
