/*
 * Checks the in-memory time series against a plain model that is slow but easy to trust. The first
 * test inserts random batches into a series and appends the same rows to a reference list, then
 * stable-sorts the list and compares every column with it. Column values are derived from each
 * row's arrival number, so a value that strays from its time shows up as a mismatch. The sorted
 * list then serves as the answer for range lookups, found by linear scan. The second test covers
 * conversion between a single nanosecond count and a pair of seconds and nanoseconds at its
 * limits.
 */
#include "timeseries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace {

using vyn::Cells;
using vyn::Rows;
using vyn::Time;
using vyn::TimeSeries;

// A row as the reference keeps it: time, then arrival number in every column.
struct Reference {
    Time time;
    int64_t arrival;
};

// Builds both the batches to insert and the expected final state, so the two can differ only in
// row order. The column types come from the series, and rows keep the order of the list.
Rows make_rows(const TimeSeries &series, const std::vector<Reference> &rows) {
    Rows out = vyn::empty_rows(series);
    for (const Reference &row : rows) {
        out.times.push_back(row.time);
        for (Cells &cells : out.columns) {
            // Every other arrival absent, so presence must move with values.
            cells.present.push_back(row.arrival % 2 == 0);
            // A value is stored even when the row was marked absent, which keeps the value vector
            // as long as the presence vector. Strings and blobs share the bytes vector through the
            // default case.
            switch (cells.type) {
            case VYN_POINT_DOUBLE:
                cells.d.push_back(static_cast<double>(row.arrival));
                break;
            case VYN_POINT_INT64:
                cells.i.push_back(row.arrival);
                break;
            case VYN_POINT_TIMESTAMP:
                cells.t.push_back(Time{row.arrival, 0});
                break;
            default:
                cells.bytes.push_back(std::to_string(row.arrival));
                break;
            }
        }
    }
    return out;
}

// Batches of random times, some sorted, some not, many equal: the series
// must hold them as a stable sort by time of everything inserted.
TEST(TimeSeriesStore, InsertKeepsTimeOrderAndArrivalOrderOfEqualTimes) {
    TimeSeries series({{"d", VYN_POINT_DOUBLE},
                       {"i", VYN_POINT_INT64},
                       {"s", VYN_POINT_STRING},
                       {"b", VYN_POINT_BLOB},
                       {"t", VYN_POINT_TIMESTAMP}});
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
    std::mt19937_64 random(11);
    std::vector<Reference> all;
    int64_t arrival = 0;
    for (int batch = 0; batch < 200; ++batch) {
        std::vector<Reference> rows;
        // Gives 0 to 39 rows, so empty batches are inserted too.
        std::size_t count = random() % 40;
        int64_t spread = batch % 3 == 0 ? 1000 : 20; // often equal times
        // Bases run from -50 to 49, which puts rows before and after time zero and makes later
        // batches land in the middle of earlier ones.
        int64_t base = static_cast<int64_t>(random() % 100) - 50;
        for (std::size_t k = 0; k < count; ++k) {
            int64_t offset = static_cast<int64_t>(random() % spread);
            // The offset counts tenths of a second: 17 becomes base + 1 with 700000000
            // nanoseconds. A spread of 20 leaves only 20 different times for up to 39 rows.
            rows.push_back({Time{base + offset / 10, (offset % 10) * 100000000}, arrival++});
        }
        if (batch % 4 == 1) {
            std::stable_sort(rows.begin(), rows.end(), [](const Reference &a, const Reference &b) {
                return a.time < b.time;
            });
        }
        series.insert(make_rows(series, rows));
        // The rows are appended in the order in which the series received them, after any sorting
        // of the batch. That order decides between equal times in the stable sort below.
        all.insert(all.end(), rows.begin(), rows.end());
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Reference &a, const Reference &b) { return a.time < b.time; });
    const Rows expected = make_rows(series, all);
    ASSERT_EQ(series.rows.size(), all.size());
    EXPECT_TRUE(series.rows.times == expected.times);
    for (std::size_t c = 0; c < expected.columns.size(); ++c) {
        const Cells &got = series.rows.columns[c];
        const Cells &want = expected.columns[c];
        EXPECT_EQ(got.present, want.present) << c;
        EXPECT_EQ(got.d, want.d) << c;
        EXPECT_EQ(got.i, want.i) << c;
        EXPECT_EQ(got.bytes, want.bytes) << c;
        EXPECT_EQ(got.t.size(), want.t.size()) << c;
        // Both sizes bound the loop, so a length mismatch is reported above without reading past
        // the shorter vector.
        for (std::size_t r = 0; r < got.t.size() && r < want.t.size(); ++r) {
            EXPECT_EQ(got.t[r], want.t[r]) << c << "," << r;
        }
    }

    // Ranges by binary search match a scan of every row.
    for (int k = 0; k < 300; ++k) {
        Time from{static_cast<int64_t>(random() % 160) - 80,
                  static_cast<int64_t>(random() % 3) * 100000000};
        // The width is 0 to 29 seconds. At 0 both ends are equal and the expected range is empty,
        // with first equal to last.
        Time to{from.seconds + static_cast<int64_t>(random() % 30), from.nanoseconds};
        std::size_t first = 0;
        // The range is half open: first is the earliest row at or after from, last the earliest at
        // or after to. Both equal the row count when no such row exists.
        while (first < all.size() && all[first].time < from) {
            ++first;
        }
        std::size_t last = first;
        while (last < all.size() && all[last].time < to) {
            ++last;
        }
        EXPECT_EQ(series.range(from, to), std::make_pair(first, last));
    }
}

TEST(TimeSeriesStore, NanosecondArithmeticAtTheEdges) {
    // Nanoseconds stay non-negative, so -1 becomes second -1 plus 999999999. Nanos has to be wider
    // than 64 bits to hold INT64_MAX seconds in nanoseconds. At each end the outermost value that
    // fits is paired with its neighbour one nanosecond further, which would need a second beyond
    // int64_t.
    const struct {
        vyn::Nanos nanos;
        bool fits;
        Time time;
    } cases[] = {
        {0, true, {0, 0}},
        {-1, true, {-1, 999999999}},
        {-1000000000, true, {-1, 0}},
        {1999999999, true, {1, 999999999}},
        {static_cast<vyn::Nanos>(INT64_MAX) * 1000000000 + 999999999, true, {INT64_MAX, 999999999}},
        {static_cast<vyn::Nanos>(INT64_MAX) * 1000000000 + 1000000000, false, {}},
        {static_cast<vyn::Nanos>(INT64_MIN) * 1000000000, true, {INT64_MIN, 0}},
        {static_cast<vyn::Nanos>(INT64_MIN) * 1000000000 - 1, false, {}},
    };
    for (const auto &c : cases) {
        Time t;
        EXPECT_EQ(vyn::from_nanos(c.nanos, t), c.fits);
        // The time is looked at only after a successful conversion; a value that does not fit is
        // checked by the return value alone.
        if (c.fits) {
            EXPECT_EQ(t, c.time);
            EXPECT_TRUE(vyn::to_nanos(t) == c.nanos);
        }
    }
}

} // namespace
