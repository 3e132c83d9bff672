/*
 * Drives the batch table calls through their whole life: init over (table, column) pairs, start a
 * row, set columns by index, push at once or asynchronously, and release. The fixture creates
 * tables a and b, and most tests fill a batch, push it and read the rows back with a query. Cells
 * are compared as text: a lower-case letter and a colon before a value, an upper-case letter
 * before null. Setters need a started row and a push ends it; release and close must wait for
 * queued pushes, which several tests rely on before they count rows.
 */
#include "test_query_support.h"
#include "entry_support.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using query_testing::epoch;
using query_testing::QueryTest;
using query_testing::Result;
using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

// Offset 0 of the row times. Some queries spell the same moment out, with offset 3 as
// 2026-12-22T10:00:03Z, so the two must be changed together.
const int64_t kBase = epoch(2026, 12, 22, 10);

vyn_time_t at(int64_t offset, int64_t nanos = 0) {
    return vyn_time_t{kBase + offset, nanos};
}

// The text a timestamp cell is compared with. Nanoseconds are padded to nine digits, so 250 ends
// in .000000250. The longest case, two int64 texts of 20 characters, takes 44 bytes with its
// prefix, dot and terminator, which fits the buffer.
std::string point(int64_t offset, int64_t nanos = 0) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "t:%lld.%09lld", static_cast<long long>(kBase + offset),
                  static_cast<long long>(nanos));
    return buffer;
}

// Gives each test an empty table a with a column of each of the five types, and a table b with one
// DOUBLE column for batches that span two tables.
class BatchTable : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        run("CREATE TABLE a (d DOUBLE, i INT64, s STRING, b BLOB, ts TIMESTAMP)");
        run("CREATE TABLE b (x DOUBLE)");
    }

    // A table over (table, column) pairs; fails the test if refused.
    vyn_batch_table_t make(std::vector<std::pair<const char *, const char *>> names) {
        // This array ends with the function, while the tests go on using the table made from it.
        std::vector<vyn_ts_column_t> columns;
        for (const auto &name : names) {
            columns.push_back(vyn_ts_column_t{name.first, name.second, 0});
        }
        vyn_batch_table_t table = nullptr;
        // An ASSERT_ macro needs a function that returns void, so a refusal is recorded here and
        // the caller goes on with whatever init left in table.
        EXPECT_EQ(vyn_ts_batch_table_init(handle, columns.data(), columns.size(), &table),
                  VYN_SUCCESS)
            << vyn_testing::last_error(handle);
        return table;
    }

    // Fixes the indexes that the tests write as plain numbers: d is 0, i is 1, s is 2, b is 3 and
    // ts is 4.
    vyn_batch_table_t make_all() {
        return make({{"a", "d"}, {"a", "i"}, {"a", "s"}, {"a", "b"}, {"a", "ts"}});
    }

    // A null result also counts as 0, so 0 alone does not tell an empty table from a query that
    // gave nothing.
    uint64_t count(const char *table) {
        Result result = select(std::string("SELECT count(*) FROM ") + table);
        return result.null() ? 0 : result.get()->rows[0][0].value.count;
    }
};

// Each refused init must return its own code, set the table to null, leave a telling message on
// the handle and hand out no allocation. One bad column is enough to refuse the whole list, even
// behind a good one.
TEST_F(BatchTable, InitChecksItsColumns) {
    // An integer entry under this name gives the case of an alias that exists but is not a time
    // series.
    ASSERT_EQ(vyn_int_put(handle, "number", 1, 0), VYN_SUCCESS);
    const vyn_ts_column_t good{"a", "d", 0};
    const struct {
        const char *what;
        std::vector<vyn_ts_column_t> columns;
        vyn_error_t code;
        // A part of the expected last error, enough to show that the message names the culprit.
        const char *says;
    } cases[] = {
        {"unknown table", {good, {"nope", "d", 0}}, VYN_ALIAS_NOT_FOUND, "table 'nope'"},
        {"unknown column",
         {good, {"a", "nope", 0}},
         VYN_UNKNOWN_COLUMN,
         "column 'nope' of table 'a'"},
        {"the time column", {{"a", "$timestamp", 0}}, VYN_UNKNOWN_COLUMN, "'$timestamp'"},
        {"not a time series", {{"number", "d", 0}}, VYN_INCOMPATIBLE_TYPE, "'number'"},
        {"a null name",
         {good, {nullptr, "d", 0}},
         VYN_INVALID_ARGUMENT,
         "column 1 has a null name"},
        {"a column twice", {good, {"b", "x", 0}, good}, VYN_INVALID_ARGUMENT, "repeats"},
        {"no columns", {}, VYN_INVALID_ARGUMENT, "no columns"},
    };
    const uint64_t live = vyn_test_live_allocations();
    for (const auto &c : cases) {
        // Starts as a non-null value, so that the null found afterwards must have been written by
        // init.
        vyn_batch_table_t table = reinterpret_cast<vyn_batch_table_t>(&table);
        EXPECT_EQ(vyn_ts_batch_table_init(handle, c.columns.empty() ? nullptr : c.columns.data(),
                                          c.columns.size(), &table),
                  c.code)
            << c.what;
        EXPECT_EQ(table, nullptr) << c.what;
        EXPECT_NE(vyn_testing::last_error(handle).find(c.says), std::string::npos)
            << c.what << ": " << vyn_testing::last_error(handle);
    }
    // The three calls from here have good columns and fail for another reason: no place for the
    // result, no handle, and a handle that was not connected.
    EXPECT_EQ(vyn_ts_batch_table_init(handle, &good, 1, nullptr), VYN_INVALID_ARGUMENT);
    vyn_batch_table_t table = nullptr;
    EXPECT_EQ(vyn_ts_batch_table_init(nullptr, &good, 1, &table), VYN_INVALID_HANDLE);
    vyn_testing::Handle unconnected;
    EXPECT_EQ(vyn_ts_batch_table_init(unconnected, &good, 1, &table), VYN_NOT_CONNECTED);
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

// Each setter of a type against a column of each type: only its own type
// is taken.
TEST_F(BatchTable, SettersMatchTheColumnType) {
    vyn_batch_table_t table = make_all();
    const vyn_time_t when = at(0);
    // Without a started row the setters would answer VYN_INVALID_STATE, and the type check would
    // not be seen.
    ASSERT_EQ(vyn_ts_batch_start_row(table, &when), VYN_SUCCESS);
    const struct {
        int32_t type;
        // Takes the column index, so one loop can run every setter against every column.
        std::function<vyn_error_t(uint64_t)> set;
    } setters[] = {
        {VYN_POINT_DOUBLE, [&](uint64_t k) { return vyn_ts_batch_row_set_double(table, k, 1); }},
        {VYN_POINT_INT64, [&](uint64_t k) { return vyn_ts_batch_row_set_int64(table, k, 1); }},
        {VYN_POINT_STRING,
         [&](uint64_t k) { return vyn_ts_batch_row_set_string(table, k, "x", 1); }},
        {VYN_POINT_BLOB, [&](uint64_t k) { return vyn_ts_batch_row_set_blob(table, k, "x", 1); }},
        {VYN_POINT_TIMESTAMP,
         [&](uint64_t k) { return vyn_ts_batch_row_set_timestamp(table, k, &when); }},
    };
    // In the column order of make_all, because the loop uses k both as column index and as
    // position here.
    const int32_t column_types[] = {VYN_POINT_DOUBLE, VYN_POINT_INT64, VYN_POINT_STRING,
                                    VYN_POINT_BLOB, VYN_POINT_TIMESTAMP};
    for (const auto &setter : setters) {
        // Of the 25 pairs, the five where setter and column agree succeed. A refusal must not end
        // the row, or the pairs after it would fail too.
        for (uint64_t k = 0; k < 5; ++k) {
            EXPECT_EQ(setter.set(k),
                      setter.type == column_types[k] ? VYN_SUCCESS : VYN_INCOMPATIBLE_TYPE)
                << setter.type << " into column " << k;
        }
        EXPECT_EQ(setter.set(5), VYN_COLUMN_OUT_OF_RANGE);
        // The message checked after the loop comes from this call, so it has to stay the last
        // failure.
        EXPECT_EQ(setter.set(UINT64_MAX), VYN_COLUMN_OUT_OF_RANGE);
    }
    // Failures go to the last error of the handle that made the table.
    EXPECT_NE(vyn_testing::last_error(handle).find("index 18446744073709551615 of 5 columns"),
              std::string::npos);
    // A null pointer is refused when the length says there are bytes to read; with length 0 there
    // is nothing to read, and the blob setter below takes it as an empty value.
    EXPECT_EQ(vyn_ts_batch_row_set_string(table, 2, nullptr, 1), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_ts_batch_row_set_blob(table, 3, nullptr, 2), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_ts_batch_row_set_blob(table, 3, nullptr, 0), VYN_SUCCESS);
    // Nanoseconds must lie between 0 and 999999999. The first two values are one step outside at
    // either end, and the third is far below.
    const vyn_time_t bad[] = {{0, -1}, {0, 1000000000}, {INT64_MIN, INT64_MIN}};
    for (const vyn_time_t &t : bad) {
        EXPECT_EQ(vyn_ts_batch_row_set_timestamp(table, 4, &t), VYN_INVALID_ARGUMENT);
        EXPECT_EQ(vyn_ts_batch_start_row(table, &t), VYN_INVALID_ARGUMENT);
    }
    EXPECT_EQ(vyn_ts_batch_row_set_timestamp(table, 4, nullptr), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_ts_batch_start_row(table, nullptr), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// Checks the two preconditions of the batch calls: a setter needs a row started since the last
// push, and every call needs a table that is still live.
TEST_F(BatchTable, RowsFirstAndTablesLiveOnly) {
    vyn_batch_table_t table = make_all();
    const vyn_time_t when = at(0);
    EXPECT_EQ(vyn_ts_batch_row_set_double(table, 0, 1), VYN_INVALID_STATE);
    EXPECT_NE(vyn_testing::last_error(handle).find("no row was started"), std::string::npos);
    ASSERT_EQ(vyn_ts_batch_start_row(table, &when), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_double(table, 0, 1), VYN_SUCCESS);
    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_double(table, 0, 1), VYN_INVALID_STATE); // a push ends rows
    ASSERT_EQ(vyn_ts_batch_push_async(table), VYN_SUCCESS);                 // nothing to push
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
    EXPECT_EQ(vyn_release(handle, table), VYN_UNKNOWN_POINTER);
    // Every call that takes a table, each with arguments that fit make_all, so that the table
    // itself is the one reason left to refuse it.
    const std::function<vyn_error_t(vyn_batch_table_t)> calls[] = {
        [&](vyn_batch_table_t t) { return vyn_ts_batch_start_row(t, &when); },
        [](vyn_batch_table_t t) { return vyn_ts_batch_row_set_double(t, 0, 1); },
        [](vyn_batch_table_t t) { return vyn_ts_batch_row_set_int64(t, 1, 1); },
        [](vyn_batch_table_t t) { return vyn_ts_batch_row_set_string(t, 2, "", 0); },
        [](vyn_batch_table_t t) { return vyn_ts_batch_row_set_blob(t, 3, "", 0); },
        [&](vyn_batch_table_t t) { return vyn_ts_batch_row_set_timestamp(t, 4, &when); },
        [](vyn_batch_table_t t) { return vyn_ts_batch_push(t); },
        [](vyn_batch_table_t t) { return vyn_ts_batch_push_async(t); },
    };
    int local = 0;
    for (const auto &call : calls) {
        EXPECT_EQ(call(table), VYN_INVALID_HANDLE); // released
        EXPECT_EQ(call(nullptr), VYN_INVALID_HANDLE);
        // The address of a local variable is a valid pointer that was never handed out as a table,
        // so it must be refused like a released one.
        EXPECT_EQ(call(reinterpret_cast<vyn_batch_table_t>(&local)), VYN_INVALID_HANDLE);
    }
    // The one row is that of the successful push; the push without rows and the refused calls
    // added none.
    EXPECT_EQ(count("a"), 1u);
}

// Follows two rows from the setters to the query. The first sets all five columns, the second
// leaves three unset, and nothing may reach the table before the push.
TEST_F(BatchTable, PushInsertsWhatWasSetAndEmptiesTheTable) {
    vyn_batch_table_t table = make_all();
    const uint64_t live = vyn_test_live_allocations();
    // The zero byte in the middle shows that the length decides where the content ends: all three
    // bytes must come back.
    std::string text("s\0t", 3);
    std::string bytes("\x00\x01", 2);
    // One day before the base time. A timestamp column is a value like any other and need not be
    // near the time of its row.
    const vyn_time_t stamp = at(-86400, 5);
    vyn_time_t when = at(1, 250);
    ASSERT_EQ(vyn_ts_batch_start_row(table, &when), VYN_SUCCESS);
    when.seconds = 0; // the row keeps the time it was given
    EXPECT_EQ(vyn_ts_batch_row_set_double(table, 0, 2.5), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_int64(table, 1, INT64_MAX), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_string(table, 2, text.data(), text.size()), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_blob(table, 3, bytes.data(), bytes.size()), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_timestamp(table, 4, &stamp), VYN_SUCCESS);
    text.assign("changed"); // copied during the call
    bytes.assign("zz");
    const vyn_time_t second = at(2);
    ASSERT_EQ(vyn_ts_batch_start_row(table, &second), VYN_SUCCESS); // nothing set: absent
    EXPECT_EQ(vyn_ts_batch_row_set_int64(table, 1, 5), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_int64(table, 1, 6), VYN_SUCCESS); // the last one counts
    EXPECT_EQ(vyn_ts_batch_row_set_string(table, 2, "", 0), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live); // rows are no allocation handed out
    EXPECT_EQ(count("a"), 0u);                    // not before the push

    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    // Blobs appear as hex, so the bytes 0 and 1 give 0001. In the second row the unset columns are
    // null, while the empty string that was set is a value, written as s: with nothing after it.
    const Rows expected = {
        {point(1, 250), "d:2.5", "i:9223372036854775807", std::string("s:s\0t", 5), "b:0001",
         point(-86400, 5)},
        {point(2), "D:null", "i:6", "s:", "B:null", "T:null"},
    };
    EXPECT_EQ(select("SELECT $timestamp, d, i, s, b, ts FROM a").rows(), expected);
    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS); // emptied: nothing again
    EXPECT_EQ(select("SELECT $timestamp, d, i, s, b, ts FROM a").rows(), expected);
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// A row goes to a table when at least one of that table's columns was set in it. Row 0 reaches
// both tables, row 1 only b, row 2 only a, and row 3 neither.
TEST_F(BatchTable, RowsGoToTheTablesTheySet) {
    // Indexes run through the whole list and not per table: x of b is 0, d of a is 1 and s of a is
    // 2.
    vyn_batch_table_t table = make({{"b", "x"}, {"a", "d"}, {"a", "s"}});
    const struct {
        int64_t offset;
        bool x, d, s;
    } rows[] = {{0, true, true, false},
                {1, true, false, false},
                {2, false, false, true},
                {3, false, false, false}};
    for (const auto &row : rows) {
        const vyn_time_t when = at(row.offset);
        ASSERT_EQ(vyn_ts_batch_start_row(table, &when), VYN_SUCCESS);
        if (row.x) {
            vyn_ts_batch_row_set_double(table, 0, static_cast<double>(row.offset));
        }
        if (row.d) {
            vyn_ts_batch_row_set_double(table, 1, 10.0 + row.offset);
        }
        if (row.s) {
            vyn_ts_batch_row_set_string(table, 2, "s", 1);
        }
    }
    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    EXPECT_EQ(select("SELECT $timestamp, x FROM b").rows(),
              (Rows{{point(0), "d:0"}, {point(1), "d:1"}}));
    // Column i is not part of the batch, so it reads as null, just like a batch column that was
    // left unset.
    EXPECT_EQ(
        select("SELECT $timestamp, d, s, i FROM a").rows(),
        (Rows{{point(0), "d:10", "S:null", "I:null"}, {point(2), "D:null", "s:s", "I:null"}}));
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

TEST_F(BatchTable, OutOfOrderRowsAndEqualTimes) {
    vyn_batch_table_t table = make({{"a", "i"}});
    // Stored before the push, at the time of offset 5, which two rows of the batch share.
    run("INSERT INTO a ($timestamp, i) VALUES (" + std::string("2026-12-22T10:00:05Z") + ", 0)");
    const struct {
        int64_t offset;
        // Tells rows with equal times apart, and counts up in arrival order.
        int64_t id;
    } rows[] = {{5, 1}, {3, 2}, {9, 3}, {3, 4}, {5, 5}, {0, 6}};
    for (const auto &row : rows) {
        const vyn_time_t when = at(row.offset);
        vyn_ts_batch_start_row(table, &when);
        vyn_ts_batch_row_set_int64(table, 0, row.id);
    }
    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    // Sorted by time; equal times in arrival order, the stored row first.
    EXPECT_EQ(select("SELECT i FROM a").column(0),
              (Texts{"i:6", "i:2", "i:4", "i:0", "i:1", "i:5", "i:3"}));
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// Table b changes between collecting and pushing, so the push has to check its columns anew. Table
// a stays as it was, and its count of 0 shows that the good half of a refused push is held back as
// well.
TEST_F(BatchTable, RefusedPushInsertsNothingAndKeepsTheRows) {
    vyn_batch_table_t table = make({{"a", "d"}, {"b", "x"}});
    for (int k = 0; k < 3; ++k) {
        const vyn_time_t when = at(k);
        vyn_ts_batch_start_row(table, &when);
        vyn_ts_batch_row_set_double(table, 0, k);
        vyn_ts_batch_row_set_double(table, 1, k);
    }
    const struct {
        // Makes b again in a form that no longer fits; the empty text leaves it dropped.
        std::string make_b;
        vyn_error_t code;
    } cases[] = {
        {"", VYN_ALIAS_NOT_FOUND},
        {"CREATE TABLE b (y DOUBLE)", VYN_UNKNOWN_COLUMN},
        {"CREATE TABLE b (x INT64)", VYN_INCOMPATIBLE_TYPE},
    };
    for (const auto &c : cases) {
        query("DROP TABLE b"); // absent after the first case
        if (!c.make_b.empty()) {
            run(c.make_b);
        }
        // Each case pushes the same three rows, which have to survive every refusal.
        EXPECT_EQ(vyn_ts_batch_push(table), c.code) << c.make_b;
        EXPECT_EQ(count("a"), 0u) << c.make_b;
        // rfind with position 0 looks only at the start, so the message must begin with the text
        // of the code.
        EXPECT_EQ(vyn_testing::last_error(handle).rfind(vyn_error(c.code), 0), 0u);
    }
    run("DROP TABLE b");
    // Here x is the second column and was the only one before, so the rows can land in it only if
    // the push finds it by name.
    run("CREATE TABLE b (w STRING, x DOUBLE)"); // made again, with the column
    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    EXPECT_EQ(count("a"), 3u);
    EXPECT_EQ(select("SELECT x, w FROM b").rows(),
              (Rows{{"d:0", "S:null"}, {"d:1", "S:null"}, {"d:2", "S:null"}}));
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// A NaN that was set is a stored value, to be kept apart from an absent one. It passes IS NOT NULL
// and is counted, but min and max pass over it.
TEST_F(BatchTable, StoredNaNIsAValueThatOrdersWithNothing) {
    vyn_batch_table_t table = make({{"b", "x"}});
    uint64_t bits = 0x7ff8000000000123ull; // not the absent form's NaN
    double nan;
    // Copies the bits as they are, so that the NaN keeps its payload.
    std::memcpy(&nan, &bits, sizeof nan);
    // The NaN stands between the two numbers, so min and max must get past it to reach the 1.
    const double values[] = {3, nan, 1};
    for (int k = 0; k < 3; ++k) {
        const vyn_time_t when = at(k);
        vyn_ts_batch_start_row(table, &when);
        vyn_ts_batch_row_set_double(table, 0, values[k]);
    }
    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    EXPECT_EQ(select("SELECT x FROM b WHERE x IS NOT NULL").column(0),
              (Texts{"d:3", "d:nan", "d:1"}));
    EXPECT_EQ(select("SELECT min(x), max(x), count(x) FROM b").rows(),
              (Rows{{"d:1", "d:3", "c:3"}}));
    // A NaN is unequal to every number, so != 1 keeps it along with the 3.
    EXPECT_EQ(select("SELECT x FROM b WHERE x != 1").column(0), (Texts{"d:3", "d:nan"}));
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// Readers run while pushes of two tables land: a push is seen whole. On a
// networked cluster each table's part of it is (one block per bucket, and
// here every push lies in one bucket); the two tables' parts land apart.
TEST_F(BatchTable, ReadersSeeAPushWholeOrNotAtAll) {
    // The 40 pushes of 500 rows, one second apart, cover 20000 seconds. From 10:00 that runs to
    // about 15:33 on the same day, which keeps all of them in one bucket of a day. Larger numbers
    // could cross into the next.
    constexpr int kRows = 500;
    constexpr int kPushes = 40;
    const bool networked = !vyn_testing::networked_uri().empty();
    if (networked) {
        run("DROP TABLE a");
        run("DROP TABLE b");
        run("CREATE TABLE a (i INT64) BUCKET 1d");
        run("CREATE TABLE b (x DOUBLE) BUCKET 1d");
    }
    vyn_batch_table_t table = make({{"a", "i"}, {"b", "x"}});
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            vyn_query_result_t *result = nullptr;
            // A failed query counts as torn, so that errors in the reader fail the test and do not
            // just lower the number of reads.
            if (vyn_query(handle, "SELECT $table, count(*) FROM a, b", &result) != VYN_SUCCESS) {
                torn++;
                continue;
            }
            uint64_t in_a = result->rows[0][1].value.count;
            uint64_t in_b = result->rows[1][1].value.count;
            // Each push adds 500 rows to either table, so a count such as 750 means that half a
            // push was seen. The two counts must also agree, except on a networked cluster.
            if ((!networked && in_a != in_b) || in_a % kRows != 0 || in_b % kRows != 0) {
                torn++;
            }
            reads++;
            vyn_release(handle, result);
        }
    });
    int64_t t = 0;
    for (int p = 0; p < kPushes; ++p) {
        for (int r = 0; r < kRows; ++r) {
            const vyn_time_t when = at(t++);
            vyn_ts_batch_start_row(table, &when);
            vyn_ts_batch_row_set_int64(table, 0, r);
            vyn_ts_batch_row_set_double(table, 1, r);
        }
        // Let the reader in between pushes, so reads and pushes interleave.
        const int seen = reads.load();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (reads.load() == seen && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Holds because each push waited for at least one new read, as long as no wait ran into its
    // deadline.
    EXPECT_GE(reads.load(), kPushes);
    EXPECT_EQ(count("a"), static_cast<uint64_t>(kRows * kPushes));
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// Five pushes of 20000 rows are queued without waiting. Their ids rise in the order of queuing, so
// rows with equal times must come back with rising ids.
TEST_F(BatchTable, AsynchronousPushesLandInOrderAndReleaseWaits) {
    constexpr int kRows = 20000;
    vyn_batch_table_t table = make({{"a", "i"}});
    for (int p = 0; p < 5; ++p) {
        for (int r = 0; r < kRows; ++r) {
            // Every push has rows at the same seven times, so ordering by time alone cannot put
            // the pushes in sequence.
            const vyn_time_t when = at(r % 7); // equal times across pushes
            vyn_ts_batch_start_row(table, &when);
            vyn_ts_batch_row_set_int64(table, 0, p * kRows + r);
        }
        ASSERT_EQ(vyn_ts_batch_push_async(table), VYN_SUCCESS);
        EXPECT_EQ(vyn_ts_batch_row_set_int64(table, 0, 1), VYN_INVALID_STATE); // handed over
    }
    ASSERT_EQ(vyn_release(handle, table), VYN_SUCCESS); // waits for the five pushes
    EXPECT_EQ(count("a"), 5u * kRows);
    // Within each time, the order of the pushes and of the rows in them.
    Texts ids = select("SELECT i FROM a WHERE $timestamp = 2026-12-22T10:00:03Z").column(0);
    // Without this, a query that found nothing would pass the loop below unnoticed.
    ASSERT_FALSE(ids.empty());
    int64_t last = -1;
    for (const std::string &id : ids) {
        // Drops the leading i: of the cell, leaving the number.
        int64_t value = std::stoll(id.substr(2));
        EXPECT_GT(value, last);
        last = value;
    }
}

// Polls before the release, because the release waits for the push and would hide one that lands
// only then.
TEST_F(BatchTable, AsynchronousPushBecomesVisible) {
    vyn_batch_table_t table = make({{"b", "x"}});
    const vyn_time_t when = at(0);
    vyn_ts_batch_start_row(table, &when);
    vyn_ts_batch_row_set_double(table, 0, 1);
    ASSERT_EQ(vyn_ts_batch_push_async(table), VYN_SUCCESS);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count("b") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(count("b"), 1u);
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// The queuing call succeeds although the table is gone, as the push is tried later on the worker.
// The failure must then appear as one error line that names the call, the code and the table.
TEST_F(BatchTable, AsynchronousFailuresAreLoggedOnTheWorker) {
    ASSERT_EQ(vyn_log_add_callback(vyn_testing::capture_sink_1, nullptr), VYN_SUCCESS);
    vyn_batch_table_t table = make({{"b", "x"}});
    const vyn_time_t when = at(0);
    vyn_ts_batch_start_row(table, &when);
    vyn_ts_batch_row_set_double(table, 0, 1);
    run("DROP TABLE b");
    ASSERT_EQ(vyn_ts_batch_push_async(table), VYN_SUCCESS);
    // Waits for the push, so the line has been logged by the time the lines are searched.
    ASSERT_EQ(vyn_release(handle, table), VYN_SUCCESS);
    auto lines = vyn_testing::lines_containing("vyn_ts_batch_push_async");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, VYN_LOG_ERROR);
    EXPECT_NE(lines[0].message.find(vyn_error(VYN_ALIAS_NOT_FOUND)), std::string::npos);
    EXPECT_NE(lines[0].message.find("table 'b'"), std::string::npos);
    // The line must carry another thread id than the test's own, which shows that the push did not
    // run inside the call.
    EXPECT_NE(lines[0].tid, vyn_test_thread_id());
}

// A failed asynchronous push is the failure of the table's next push
// (which waits for the asynchronous ones) or asynchronous push, once; that
// call's own rows stay collected, and go with a push once the table is back.
TEST_F(BatchTable, AsynchronousFailuresAreReportedByTheNextPush) {
    vyn_batch_table_t table = make({{"b", "x"}});
    auto add_row = [&](int64_t offset) {
        const vyn_time_t when = at(offset);
        vyn_ts_batch_start_row(table, &when);
        vyn_ts_batch_row_set_double(table, 0, static_cast<double>(offset));
    };
    // The first pass meets the failure in a push, the second in an asynchronous push. The second
    // starts with the b that the first made again, and drops it with its row.
    for (bool by_push : {true, false}) {
        add_row(0);
        run("DROP TABLE b");
        ASSERT_EQ(vyn_ts_batch_push_async(table), VYN_SUCCESS);
        vyn_error_t code = VYN_SUCCESS;
        if (by_push) {
            // Added after the failing push was queued, so this row belongs to the push that
            // reports the failure, and has to be kept.
            add_row(2);
            code = vyn_ts_batch_push(table);
        } else { // with no rows to queue, until the worker has run it
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // An empty asynchronous push returns success until the worker has failed, then returns
            // that failure. Row 2 is added only afterwards, since here it would be queued and go
            // the way of row 0.
            while ((code = vyn_ts_batch_push_async(table)) == VYN_SUCCESS &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            add_row(2);
        }
        EXPECT_EQ(code, VYN_ALIAS_NOT_FOUND);
        std::string error = vyn_testing::last_error(handle);
        // The 1 is the row of the failed push, not the row still waiting in the table.
        EXPECT_NE(error.find("an asynchronous push of 1 rows failed"), std::string::npos) << error;
        EXPECT_NE(error.find("table 'b'"), std::string::npos) << error;
        run("CREATE TABLE b (x DOUBLE)");
        // Succeeds because the failure was reported once already. Only offset 2 arrives, as the
        // row at offset 0 went with its failed push.
        ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS) << vyn_testing::last_error(handle);
        EXPECT_EQ(select("SELECT x FROM b").rows(),
                  (std::vector<std::vector<std::string>>{{"d:2"}}));
    }
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// Holds the table until the callback takes it, so null tells the waiting test that the callback
// has run.
std::atomic<vyn_batch_table_t> released_by_callback{nullptr};
// Starts as an error, so that a callback that never ran cannot pass for a successful release.
std::atomic<vyn_error_t> callback_release_code{VYN_INTERNAL_ERROR};

void release_from_callback(int32_t, const vyn_log_time_t *, uint64_t, uint64_t,
                           const char *message) {
    if (std::strstr(message, "vyn_ts_batch_push_async") == nullptr) {
        return;
    }
    // Taking the pointer and clearing it is one step, so a further matching line, even one logged
    // during the release, finds null and does not release again.
    vyn_batch_table_t table = released_by_callback.exchange(nullptr);
    if (table != nullptr) {
        callback_release_code = vyn_release(nullptr, table);
    }
}

// A log callback of the worker releasing the table it reports about must
// not wait for the push the worker is in.
TEST_F(BatchTable, ReleasedByTheWorkersOwnLogCallback) {
    vyn_batch_table_t table = make({{"b", "x"}});
    const vyn_time_t when = at(0);
    vyn_ts_batch_start_row(table, &when);
    vyn_ts_batch_row_set_double(table, 0, 1);
    // The missing table is what makes the push fail and so produces the log line that triggers the
    // callback.
    run("DROP TABLE b");
    // Set before the push is queued, because the worker may log before the call has returned.
    released_by_callback = table;
    ASSERT_EQ(vyn_log_add_callback(release_from_callback, nullptr), VYN_SUCCESS);
    ASSERT_EQ(vyn_ts_batch_push_async(table), VYN_SUCCESS);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (released_by_callback.load() != nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    vyn_test_reset(); // the callback goes
    EXPECT_EQ(released_by_callback.load(), nullptr);
    EXPECT_EQ(callback_release_code.load(), VYN_SUCCESS);
    // The callback has already given the table back, so the handle no longer knows the pointer.
    EXPECT_EQ(vyn_release(handle, table), VYN_UNKNOWN_POINTER);
}

// Closing a handle with a push still queued must finish that push and then take back the table. A
// second handle on the same cluster counts the rows, as the first is gone by then.
TEST_F(BatchTable, CloseGivesTablesBackAfterTheirPushes) {
    const std::string uri = query_testing::cluster_uri();
    vyn_handle_t other = vyn_open_tcp();
    vyn_testing::Handle reader; // the same cluster, open after the close
    ASSERT_EQ(vyn_connect(other, uri.c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_connect(reader, uri.c_str()), VYN_SUCCESS);
    vyn_query_result_t *result = nullptr;
    ASSERT_EQ(vyn_query(other, "CREATE TABLE c (i INT64)", &result), VYN_SUCCESS);
    const uint64_t live = vyn_test_live_allocations();
    const vyn_ts_column_t column{"c", "i", 0};
    vyn_batch_table_t table = nullptr;
    ASSERT_EQ(vyn_ts_batch_table_init(other, &column, 1, &table), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    // Enough rows that the push may well be unfinished when the close begins.
    constexpr int kRows = 50000;
    for (int r = 0; r < kRows; ++r) {
        const vyn_time_t when = at(r);
        vyn_ts_batch_start_row(table, &when);
        vyn_ts_batch_row_set_int64(table, 0, r);
    }
    ASSERT_EQ(vyn_ts_batch_push_async(table), VYN_SUCCESS);
    vyn_close(other); // waits for the push
    // Back to the count from before the init, although the table was never released by hand.
    EXPECT_EQ(vyn_test_live_allocations(), live);
    EXPECT_EQ(vyn_ts_batch_push(table), VYN_INVALID_HANDLE);
    ASSERT_EQ(vyn_query(reader, "SELECT count(*) FROM c", &result), VYN_SUCCESS);
    EXPECT_EQ(result->rows[0][0].value.count, static_cast<uint64_t>(kRows));
    EXPECT_EQ(vyn_release(reader, result), VYN_SUCCESS);
}

// The record must hold each call with the arguments as they came in and the code it returned,
// refused calls included. The table is made before recording starts, which leaves exactly the
// eight calls below.
TEST_F(BatchTable, CallsAreRecordedAsReceived) {
    vyn_batch_table_t table = make_all();
    vyn_test_record(1);
    const vyn_time_t when{kBase, 1000000007}; // refused, but recorded as given
    const vyn_time_t good = at(0, 7);
    vyn_ts_batch_start_row(table, &when);
    vyn_ts_batch_start_row(table, &good);
    vyn_ts_batch_row_set_blob(table, 3, "a\0b", 3);
    vyn_ts_batch_row_set_string(table, 2, nullptr, 0);
    vyn_ts_batch_row_set_double(table, 9, 0.5);
    vyn_ts_batch_row_set_int64(table, 1, -3);
    vyn_ts_batch_row_set_timestamp(table, 4, &good);
    vyn_ts_batch_push(table);
    vyn_test_record(0);
    vyn_testing::Calls calls;
    ASSERT_EQ(calls.size(), 8u);
    const char *const functions[] = {
        "vyn_ts_batch_start_row",         "vyn_ts_batch_start_row",
        "vyn_ts_batch_row_set_blob",      "vyn_ts_batch_row_set_string",
        "vyn_ts_batch_row_set_double",    "vyn_ts_batch_row_set_int64",
        "vyn_ts_batch_row_set_timestamp", "vyn_ts_batch_push"};
    // In step with the names above; 0 is success. The two refusals are the nanoseconds out of
    // range and index 9 of five columns.
    const vyn_error_t results[] = {VYN_INVALID_ARGUMENT, 0, 0, 0, VYN_COLUMN_OUT_OF_RANGE, 0, 0, 0};
    for (uint64_t k = 0; k < 8; ++k) {
        EXPECT_STREQ(calls[k].function, functions[k]);
        EXPECT_EQ(calls[k].result, results[k]) << functions[k];
        const vyn_test_arg_t *t = vyn_testing::find_arg(calls[k], "table");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, VYN_TEST_ARG_POINTER);
        EXPECT_EQ(t->u, reinterpret_cast<uintptr_t>(table));
    }
    // A time given by pointer is recorded as a list with one named item for each member, so its
    // content can be checked and not just its address.
    const vyn_test_arg_t *stamp = vyn_testing::find_arg(calls[0], "timestamp");
    ASSERT_EQ(stamp->kind, VYN_TEST_ARG_LIST);
    ASSERT_EQ(stamp->item_count, 2u);
    EXPECT_STREQ(stamp->items[0].name, "seconds");
    EXPECT_EQ(stamp->items[0].i, kBase);
    EXPECT_STREQ(stamp->items[1].name, "nanoseconds");
    EXPECT_EQ(stamp->items[1].i, 1000000007);
    const vyn_test_arg_t *content = vyn_testing::find_arg(calls[2], "content");
    EXPECT_EQ(content->kind, VYN_TEST_ARG_BYTES);
    // Built with the recorded length, so the comparison goes past the zero byte in the middle.
    EXPECT_EQ(std::string(content->bytes, content->length), std::string("a\0b", 3));
    EXPECT_EQ(vyn_testing::find_arg(calls[2], "index")->kind, VYN_TEST_ARG_UINT);
    EXPECT_EQ(vyn_testing::find_arg(calls[2], "index")->u, 3u);
    EXPECT_EQ(vyn_testing::find_arg(calls[2], "content_length")->u, 3u);
    EXPECT_EQ(vyn_testing::find_arg(calls[3], "content")->kind, VYN_TEST_ARG_NULL);
    EXPECT_EQ(vyn_testing::find_arg(calls[4], "index")->u, 9u);
    EXPECT_EQ(vyn_testing::find_arg(calls[4], "value")->d, 0.5);
    EXPECT_EQ(vyn_testing::find_arg(calls[5], "value")->i, -3);
    const vyn_test_arg_t *value = vyn_testing::find_arg(calls[6], "value");
    ASSERT_EQ(value->kind, VYN_TEST_ARG_LIST);
    EXPECT_EQ(value->items[1].i, 7);
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

// Injects a failure into start, push and init in turn. The third argument covers one call here, as
// the next start succeeds; the last one decides whether the call does its work before it returns
// the injected code.
TEST_F(BatchTable, InjectionReachesEveryCall) {
    vyn_batch_table_t table = make({{"a", "i"}});
    const vyn_time_t when = at(0);
    vyn_test_inject("vyn_ts_batch_start_row", VYN_TIMEOUT, 1, 0);
    EXPECT_EQ(vyn_ts_batch_start_row(table, &when), VYN_TIMEOUT);
    EXPECT_EQ(vyn_ts_batch_row_set_int64(table, 0, 1), VYN_INVALID_STATE); // no row was made
    // With 1 as the last argument the rows are inserted although the caller is told of a timeout.
    vyn_test_inject("vyn_ts_batch_push", VYN_TIMEOUT, 1, 1);
    EXPECT_EQ(vyn_ts_batch_start_row(table, &when), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_row_set_int64(table, 0, 1), VYN_SUCCESS);
    EXPECT_EQ(vyn_ts_batch_push(table), VYN_TIMEOUT);
    EXPECT_EQ(count("a"), 1u); // the work was done
    vyn_test_inject("vyn_ts_batch_table_init", VYN_TIMEOUT, 1, 0);
    const vyn_ts_column_t column{"a", "i", 0};
    vyn_batch_table_t other = nullptr;
    EXPECT_EQ(vyn_ts_batch_table_init(handle, &column, 1, &other), VYN_TIMEOUT);
    EXPECT_EQ(vyn_release(handle, table), VYN_SUCCESS);
}

} // namespace
