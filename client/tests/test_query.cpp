/*
 * Sends query text to a connected handle and compares what comes back: column names, cells, error
 * codes and the wording of the last error. Cells are compared as text with a type prefix, such as
 * "d:1.5" for a DOUBLE, and a capital letter with "null" marks an absent cell of that type. Times
 * come from one base moment that can be written both as a query literal and as the expected cell.
 * Most tests fill a small table and then walk a list of cases holding a query and its expected
 * answer; several fixtures do the filling in SetUp. The last tests turn to memory, point limits,
 * injected errors and recorded calls of the C interface.
 */
#include "query_select.h"
#include "test_query_support.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

using query_testing::epoch;
using query_testing::QueryTest;
using query_testing::Result;
using Rows = std::vector<std::vector<std::string>>;
using Texts = std::vector<std::string>;

// A point in time as a query literal and as the text of a TIMESTAMP point.
struct Moment {
    // Whole seconds since the epoch, negative before 1970. The fraction in nanos counts forward
    // from here, so half a second before the epoch is seconds -1 with nanos 500000000.
    int64_t seconds;
    int64_t nanos = 0;

    // Breaks the seconds down as UTC, so the text does not depend on the time zone of the machine.
    // The nanoseconds are padded to nine digits: 1 becomes ".000000001", where an unpadded ".1"
    // would mean a tenth of a second.
    std::string literal() const {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm parts{};
        gmtime_r(&t, &parts);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%09" PRId64 "Z",
                      parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                      parts.tm_min, parts.tm_sec, nanos);
        return buffer;
    }
    // Prints the two fields side by side and not as one decimal number: seconds -1 with nanos
    // 500000000 gives "t:-1.500000000", although the moment is -0.5 s.
    std::string point() const {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "t:%" PRId64 ".%09" PRId64, seconds, nanos);
        return buffer;
    }
    // Carries full seconds out of the nanoseconds: 600000000 plus 500000000 gives one more second
    // and 100000000 left. A negative s is fine, but nanos + ns must not fall below zero, because /
    // and % round towards zero and would leave negative nanos.
    Moment plus(int64_t s, int64_t ns = 0) const {
        int64_t total = nanos + ns;
        return Moment{seconds + s + total / 1000000000, total % 1000000000};
    }
};

// Lies on a full hour, 10:00, and the tests need that: it is the start of its own 1h bucket but
// falls inside the 90min bucket that starts at 09:00.
const Moment kBase{epoch(2026, 12, 22, 10)};

// Builds an expected column of present INT64 cells: ids({1, 2}) is "i:1", "i:2". An empty list
// stands for a result without rows.
Texts ids(std::initializer_list<int> values) {
    Texts out;
    for (int v : values) {
        out.push_back("i:" + std::to_string(v));
    }
    return out;
}

// Several tests create a table named t and may leave it behind, so they count on the fixture
// giving each test a store without it.
class Statements : public QueryTest {};

TEST_F(Statements, DefinitionsAndInsertsGiveNoResult) {
    run("CREATE TABLE t (a DOUBLE)");
    run("INSERT INTO t ($timestamp, a) VALUES (" + kBase.literal() + ", 1)");
    EXPECT_EQ(select("SELECT a FROM t").rows(), (Rows{{"d:1"}}));
    run("DROP TABLE t");
    EXPECT_EQ(query("SELECT a FROM t"), VYN_ALIAS_NOT_FOUND);
    EXPECT_NE(vyn_testing::last_error(handle).find("table 't'"), std::string::npos);
    EXPECT_EQ(query("DROP TABLE t"), VYN_ALIAS_NOT_FOUND);
    // The same name with another column shows that the drop took the definition along with the
    // rows: nothing of column a may come back.
    run("CREATE TABLE t (b STRING)");
    EXPECT_EQ(select("SELECT * FROM t").columns(), (Texts{"$timestamp", "$table", "b"}));
}

// IF [NOT] EXISTS: a table already there, or already gone, is no failure;
// an entry of that name that is no table still is. IF alone stays a name.
TEST_F(Statements, IfExistsFormsAreNoFailureWhereThereIsNothingToDo) {
    run("CREATE TABLE IF NOT EXISTS t (a DOUBLE)");
    run("INSERT INTO t ($timestamp, a) VALUES (" + kBase.literal() + ", 1)");
    // Asks for a column b although t has a. Success must leave definition and rows alone, which
    // the next two checks prove. The small letters show that keywords match in either case.
    run("create table if not exists t (b STRING)");
    EXPECT_EQ(select("SELECT * FROM t").columns(), (Texts{"$timestamp", "$table", "a"}))
        << "the table was made again";
    EXPECT_EQ(select("SELECT a FROM t").rows(), (Rows{{"d:1"}}));
    EXPECT_EQ(query("CREATE TABLE t (a DOUBLE)"), VYN_ALIAS_ALREADY_EXISTS);
    run("DROP TABLE IF EXISTS t");
    run("DROP TABLE IF EXISTS t");
    EXPECT_EQ(query("SELECT a FROM t"), VYN_ALIAS_NOT_FOUND);

    ASSERT_EQ(vyn_blob_put(handle, "blob", "x", 1, 0), VYN_SUCCESS);
    EXPECT_EQ(query("CREATE TABLE IF NOT EXISTS blob (a DOUBLE)"), VYN_INCOMPATIBLE_TYPE);
    EXPECT_EQ(query("DROP TABLE IF EXISTS blob"), VYN_INCOMPATIBLE_TYPE);
    // Both statements above were refused, so the entry must still be the blob it was.
    vyn_entry_metadata_t kept{};
    ASSERT_EQ(vyn_get_metadata(handle, "blob", &kept), VYN_SUCCESS);
    EXPECT_EQ(kept.entry_type, VYN_ENTRY_BLOB);

    run("CREATE TABLE IF (a DOUBLE)");
    run("DROP TABLE IF");
    // With NOT or EXISTS after it, IF opens the clause and is no longer a name. Here the first
    // statement lacks EXISTS and the second has no table name left.
    EXPECT_EQ(query("CREATE TABLE IF NOT t (a DOUBLE)"), VYN_INVALID_QUERY);
    EXPECT_EQ(query("DROP TABLE IF EXISTS"), VYN_INVALID_QUERY);
}

TEST_F(Statements, TablesShareAliasesWithOtherEntries) {
    run("CREATE TABLE ts (a DOUBLE)");
    ASSERT_EQ(vyn_blob_put(handle, "blob", "x", 1, 0), VYN_SUCCESS);
    // CREATE fails on a name in use whatever kind of entry holds it, while the statements that
    // need a table tell a wrong kind of entry from a missing one. One bad name in FROM fails the
    // whole query, even beside the good table ts. An empty name has its own code in CREATE but is
    // simply not found in SELECT.
    const struct {
        std::string text;
        vyn_error_t code;
    } cases[] = {
        {"CREATE TABLE ts (b INT64)", VYN_ALIAS_ALREADY_EXISTS},
        {"CREATE TABLE blob (b INT64)", VYN_ALIAS_ALREADY_EXISTS},
        {"DROP TABLE blob", VYN_INCOMPATIBLE_TYPE},
        {"SELECT * FROM blob", VYN_INCOMPATIBLE_TYPE},
        {"SELECT * FROM ts, blob", VYN_INCOMPATIBLE_TYPE},
        {"INSERT INTO blob ($timestamp) VALUES (now)", VYN_INCOMPATIBLE_TYPE},
        {"INSERT INTO missing ($timestamp) VALUES (now)", VYN_ALIAS_NOT_FOUND},
        {"SELECT * FROM ts, missing", VYN_ALIAS_NOT_FOUND},
        {"CREATE TABLE \"\" (a DOUBLE)", VYN_EMPTY_ALIAS},
        {"SELECT * FROM \"\"", VYN_ALIAS_NOT_FOUND},
    };
    for (const auto &c : cases) {
        Result result;
        EXPECT_EQ(query(c.text, &result), c.code) << c.text;
        EXPECT_TRUE(result.null()) << c.text;
    }
    // Seen from the other calls, a table is a time series entry under its alias: reading it as a
    // blob is refused, and vyn_remove has the same effect as DROP TABLE.
    vyn_entry_metadata_t metadata{};
    ASSERT_EQ(vyn_get_metadata(handle, "ts", &metadata), VYN_SUCCESS);
    EXPECT_EQ(metadata.entry_type, VYN_ENTRY_TIMESERIES);
    const void *content = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(vyn_blob_get(handle, "ts", &content, &length), VYN_INCOMPATIBLE_TYPE);
    EXPECT_EQ(vyn_remove(handle, "ts"), VYN_SUCCESS);
    EXPECT_EQ(query("SELECT * FROM ts"), VYN_ALIAS_NOT_FOUND);
}

TEST_F(Statements, InsertsAreChecked) {
    run("CREATE TABLE t (d DOUBLE, i INT64, s STRING, b BLOB, ts TIMESTAMP)");
    const std::string at = kBase.literal();
    // Positions in the messages count characters from 0: in "INSERT INTO t ($timestamp, nope)" the
    // name nope starts at 27. Changing the text before a name or value means changing the position
    // expected for it.
    const struct {
        std::string text;
        vyn_error_t code;
        const char *says;
    } cases[] = {
        {"INSERT INTO t (d) VALUES (1)", VYN_INVALID_QUERY, "needs the $timestamp column"},
        {"INSERT INTO t ($timestamp, nope) VALUES (" + at + ", 1)", VYN_UNKNOWN_COLUMN,
         "column 'nope' at position 27"},
        {"INSERT INTO t ($timestamp, $table) VALUES (" + at + ", 'x')", VYN_UNKNOWN_COLUMN,
         "'$table'"},
        {"INSERT INTO t ($timestamp, d, d) VALUES (" + at + ", 1, 2)", VYN_INVALID_QUERY,
         "named twice"},
        {"INSERT INTO t ($timestamp, $timestamp) VALUES (" + at + ", " + at + ")",
         VYN_INVALID_QUERY, "named twice"},
        {"INSERT INTO t ($timestamp) VALUES (NULL)", VYN_TYPE_MISMATCH, "$timestamp"},
        {"INSERT INTO t ($timestamp) VALUES (1)", VYN_TYPE_MISMATCH, "is an integer"},
        {"INSERT INTO t ($timestamp, d) VALUES (" + at + ", 'x')", VYN_TYPE_MISMATCH,
         "column 'd' is DOUBLE"},
        {"INSERT INTO t ($timestamp, i) VALUES (" + at + ", 1.5)", VYN_TYPE_MISMATCH,
         "column 'i' is INT64"},
        {"INSERT INTO t ($timestamp, s) VALUES (" + at + ", 1)", VYN_TYPE_MISMATCH,
         "column 's' is STRING"},
        {"INSERT INTO t ($timestamp, b) VALUES (" + at + ", now)", VYN_TYPE_MISMATCH,
         "column 'b' is BLOB"},
        {"INSERT INTO t ($timestamp, ts) VALUES (" + at + ", 5)", VYN_TYPE_MISMATCH,
         "column 'ts' is TIMESTAMP"},
        // The bad second row keeps the first out too.
        {"INSERT INTO t ($timestamp, d) VALUES (" + at + ", 1), (" + at + ", 'x')",
         VYN_TYPE_MISMATCH, "column 'd'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(query(c.text), c.code) << c.text;
        std::string text = vyn_testing::last_error(handle);
        // rfind with start 0 can match nowhere but at the beginning, so this checks that the
        // message opens with the general text of its code. The details in says may follow
        // anywhere.
        EXPECT_EQ(text.rfind(vyn_error(c.code), 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.text << ": " << text;
    }
    // Counts the rows after all refused inserts. It is this check that catches a first row stored
    // before the second one failed.
    EXPECT_EQ(select("SELECT count(*) FROM t").rows(), (Rows{{"c:0"}}));
}

class Types : public QueryTest {};

TEST_F(Types, EveryTypeAndItsAbsentForm) {
    run("CREATE TABLE t (d DOUBLE, i INT64, b BLOB, s STRING, ts TIMESTAMP)");
    const Moment when = kBase.plus(0, 123456789);
    // Row 0 has plain values, row 1 explicit NULLs, row 2 the edges: the largest INT64, empty
    // bytes and a time before the epoch. Row 2 also swaps the literal forms, a quoted string for
    // the BLOB and hex for the STRING, and both are accepted. A doubled quote inside a string
    // stands for one.
    run("INSERT INTO t ($timestamp, d, i, b, s, ts) VALUES (" + kBase.literal() +
        ", 1.5, -7, x'00ff41', 'it''s', " + when.literal() + "), (" + kBase.plus(1).literal() +
        ", NULL, NULL, NULL, NULL, NULL), (" + kBase.plus(2).literal() + ", -0.25, " +
        "9223372036854775807, '', x'610062', 1969-12-31T23:59:59.5Z)");
    // Names no column but the time. Columns left out must read back just like the explicit NULLs
    // of row 1.
    run("INSERT INTO t ($timestamp) VALUES (" + kBase.plus(3).literal() + ")");
    Result result = select("SELECT * FROM t");
    EXPECT_EQ(result.columns(), (Texts{"$timestamp", "$table", "d", "i", "b", "s", "ts"}));
    // The string with a zero byte is built with its length of 5, since a plain literal would end
    // at "s:a". The last time of row 2 is 23:59:59.5 on the day before the epoch: second -1 plus
    // 0.5, hence "t:-1.500000000".
    EXPECT_EQ(
        result.rows(),
        (Rows{{kBase.point(), "s:t", "d:1.5", "i:-7", "b:00ff41", "s:it's", when.point()},
              {kBase.plus(1).point(), "s:t", "D:null", "I:null", "B:null", "S:null", "T:null"},
              {kBase.plus(2).point(), "s:t", "d:-0.25", "i:9223372036854775807",
               "b:", std::string("s:a\0b", 5), "t:-1.500000000"},
              {kBase.plus(3).point(), "s:t", "D:null", "I:null", "B:null", "S:null", "T:null"}}));
    // Stops the test if the width is wrong, because the loop below indexes seven cells in each
    // row.
    ASSERT_EQ(result.get()->column_count, 7u);
    const int32_t types[] = {VYN_POINT_TIMESTAMP, VYN_POINT_STRING, VYN_POINT_DOUBLE,
                             VYN_POINT_INT64,     VYN_POINT_BLOB,   VYN_POINT_STRING,
                             VYN_POINT_TIMESTAMP};
    for (uint64_t r = 0; r < result.get()->row_count; ++r) {
        for (uint64_t c = 0; c < 7; ++c) {
            // Holds for rows 1 and 3 as well: an absent cell keeps the type of its column and has
            // no null type of its own.
            EXPECT_EQ(result.get()->rows[r][c].type, types[c]) << r << "," << c;
        }
    }
    // Present empty bytes point somewhere; absent ones nowhere.
    EXPECT_NE(result.get()->rows[2][4].value.bytes.data, nullptr);
    // Column 4 is b, which holds '' in row 2 and NULL in row 1.
    EXPECT_EQ(result.get()->rows[1][4].value.bytes.data, nullptr);
}

class Ranges : public QueryTest {
  protected:
    // Stores ids 0 to 3 one second apart, so an id is also its offset from kBase in seconds.
    void SetUp() override {
        QueryTest::SetUp();
        run("CREATE TABLE t (id INT64)");
        for (int k = 0; k < 4; ++k) {
            run("INSERT INTO t ($timestamp, id) VALUES (" + kBase.plus(k).literal() + ", " +
                std::to_string(k) + ")");
        }
    }
};

TEST_F(Ranges, StartIncludedEndExcluded) {
    // An end written with + is a length counted from the start. From 1 ns, +999999999ns ends
    // exactly on second 1 and leaves id 1 out, while +1s ends one nanosecond later and takes it
    // in. Likewise an hour that ends at kBase itself misses id 0.
    const struct {
        std::string range;
        Texts expected;
    } cases[] = {
        {"(" + kBase.plus(1).literal() + ", " + kBase.plus(3).literal() + ")", ids({1, 2})},
        {"(" + kBase.plus(1).literal() + ", +1s)", ids({1})},
        {"(" + kBase.plus(1).literal() + ", +1ns)", ids({1})},
        {"(" + kBase.plus(0, 1).literal() + ", +999999999ns)", ids({})},
        {"(" + kBase.plus(0, 1).literal() + ", +1s)", ids({1})},
        {"(" + kBase.plus(0, 999999999).literal() + ", +1ns)", ids({})},
        {"(" + kBase.plus(-3600).literal() + ", +1h)", ids({})},
        {"(" + kBase.plus(-3600).literal() + ", +2h)", ids({0, 1, 2, 3})},
        {"(" + kBase.plus(3).literal() + ", +1w)", ids({3})},
    };
    for (const auto &c : cases) {
        Result result = select("SELECT id FROM t IN RANGE " + c.range);
        EXPECT_EQ(result.column(0), c.expected) << c.range;
    }
}

TEST_F(Ranges, EmptyRangesAreRefused) {
    // One range has equal ends and the other has its end before its start. Both are errors, unlike
    // a proper range that happens to hold no rows, which succeeds with an empty result.
    for (const std::string &range :
         {"(" + kBase.literal() + ", " + kBase.literal() + ")",
          "(" + kBase.plus(1).literal() + ", " + kBase.literal() + ")"}) {
        Result result;
        EXPECT_EQ(query("SELECT id FROM t IN RANGE " + range, &result), VYN_EMPTY_RANGE);
        EXPECT_TRUE(result.null());
        // Position 17 is the word IN, counted from 0, and not the bracket or a time within it.
        EXPECT_NE(vyn_testing::last_error(handle).find("range at position 17"), std::string::npos);
    }
}

class Where : public QueryTest {
  protected:
    // Row 2 lacks x, row 3 lacks s and row 5 lacks both, so each mix of present and absent cells
    // occurs. The ids start at 1 while the times start at kBase, so id n lies n - 1 seconds after
    // it.
    void SetUp() override {
        QueryTest::SetUp();
        run("CREATE TABLE w (id INT64, x DOUBLE, s STRING)");
        const char *const rows[] = {"1, 1.5, 'a'",  "2, NULL, 'b'",  "3, -2, NULL",
                                    "4, 10, 'abc'", "5, NULL, NULL", "6, 0, ''"};
        for (int k = 0; k < 6; ++k) {
            run("INSERT INTO w ($timestamp, id, x, s) VALUES (" + kBase.plus(k).literal() + ", " +
                rows[k] + ")");
        }
    }
};

// An absent cell makes a comparison unknown; only true rows are kept.
TEST_F(Where, ComparisonsConnectivesAndAbsentCells) {
    // Unknown stays unknown under NOT: "NOT x > 0" keeps 3 and 6 but not 2 and 5, where x is
    // absent. In "NOT (x > 0 OR s = 'b')" row 3 has false OR unknown, which is unknown, so it is
    // dropped; row 2 has unknown OR true, which is true, and NOT makes it false. Row 6 alone
    // remains.
    const struct {
        // NOT takes in the comparison after it, and AND binds tighter than OR: "id < 3 OR id > 4
        // AND x IS NOT NULL" keeps id 2, whose x is absent, while brackets around the OR drop it.
        // An INT64 column compares with 2.5 without rounding, and a STRING compares with hex
        // bytes, x'616263' being 'abc'.
        std::string cond;
        Texts expected;
    } cases[] = {
        {"x > 0", ids({1, 4})},
        {"x >= 0", ids({1, 4, 6})},
        {"x = 1.5", ids({1})},
        {"x != 1.5", ids({3, 4, 6})},
        {"x <> 10", ids({1, 3, 6})},
        {"x < 1", ids({3, 6})},
        {"x <= -2", ids({3})},
        {"x > 1", ids({1, 4})},
        {"id > 2.5", ids({3, 4, 5, 6})},
        {"x IS NULL", ids({2, 5})},
        {"x IS NOT NULL", ids({1, 3, 4, 6})},
        {"NOT x > 0", ids({3, 6})},
        {"NOT (x > 0 OR s = 'b')", ids({6})},
        {"x > 0 OR s = 'b'", ids({1, 2, 4})},
        {"x > 0 AND s = 'abc'", ids({4})},
        {"x IS NULL AND s IS NULL", ids({5})},
        {"x IS NULL OR s IS NULL", ids({2, 3, 5})},
        {"NOT (x IS NULL OR s IS NULL)", ids({1, 4, 6})},
        {"s > 'a'", ids({2, 4})},
        {"s = ''", ids({6})},
        {"s = x'616263'", ids({4})},
        {"id = 3 OR id = 5 OR id = 1", ids({1, 3, 5})},
        {"id >= 2 AND id <= 4 AND NOT id = 3", ids({2, 4})},
        {"(id < 3 OR id > 4) AND x IS NOT NULL", ids({1, 6})},
        {"id < 3 OR id > 4 AND x IS NOT NULL", ids({1, 2, 6})},
        {"$timestamp >= " + kBase.plus(3).literal(), ids({4, 5, 6})},
        {"$timestamp < " + kBase.plus(1).literal() + " OR $timestamp = " + kBase.plus(5).literal(),
         ids({1, 6})},
        {"$table = 'w'", ids({1, 2, 3, 4, 5, 6})},
        {"$table != 'w'", ids({})},
        {"$table IS NULL", ids({})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(select("SELECT id FROM w WHERE " + c.cond).column(0), c.expected) << c.cond;
    }
}

TEST_F(Where, ColumnsAndValuesAreChecked) {
    // A value of the wrong type is an error and not a comparison that matches nothing. The
    // condition starts at position 23, after "SELECT id FROM w WHERE ", so the value in "x = 'a'"
    // is at 27.
    const struct {
        std::string cond;
        vyn_error_t code;
        const char *says;
    } cases[] = {
        {"x = 'a'", VYN_TYPE_MISMATCH,
         "column 'x' is DOUBLE, the value at position 27 is a string"},
        {"s = 1", VYN_TYPE_MISMATCH, "column 's' is STRING"},
        {"$timestamp = 1", VYN_TYPE_MISMATCH, "column '$timestamp' is TIMESTAMP"},
        {"id = 2026-01-01", VYN_TYPE_MISMATCH, "is a time"},
        {"$table = 1", VYN_TYPE_MISMATCH, "'$table' is STRING"},
        {"nope = 1", VYN_UNKNOWN_COLUMN, "column 'nope' at position 23"},
        {"$nope IS NULL", VYN_UNKNOWN_COLUMN, "'$nope'"},
        {"x > 0 AND y IS NULL", VYN_UNKNOWN_COLUMN, "'y'"},
        {"\"\" IS NULL", VYN_UNKNOWN_COLUMN, "column '' at position 23"},
    };
    for (const auto &c : cases) {
        Result result;
        EXPECT_EQ(query("SELECT id FROM w WHERE " + c.cond, &result), c.code) << c.cond;
        EXPECT_TRUE(result.null());
        std::string text = vyn_testing::last_error(handle);
        EXPECT_NE(text.find(c.says), std::string::npos) << c.cond << ": " << text;
    }
    // An empty quoted name is looked up like other names and not found. In particular count("")
    // must not pass for count(*).
    for (const char *text :
         {"SELECT nope FROM w", "SELECT count(nope) FROM w", "SELECT \"\" FROM w",
          "SELECT count(\"\") FROM w", "SELECT min(\"\") FROM w"}) {
        EXPECT_EQ(query(text), VYN_UNKNOWN_COLUMN) << text;
    }
}

class Grouping : public QueryTest {};

TEST_F(Grouping, BucketsAlignedToTheEpoch) {
    run("CREATE TABLE g (v INT64)");
    // The times are 10:00, 10:10, one nanosecond before 11:00, 11:00, 12:30 and 15:00, with v from
    // 1 to 6. The third and fourth rows check both sides of a bucket border.
    const Moment rows[] = {kBase,
                           kBase.plus(600),
                           kBase.plus(3599, 999999999),
                           kBase.plus(3600),
                           kBase.plus(9000),
                           kBase.plus(18000)};
    for (std::size_t k = 0; k < 6; ++k) {
        run("INSERT INTO g ($timestamp, v) VALUES (" + rows[k].literal() + ", " +
            std::to_string(k + 1) + ")");
    }
    // With GROUP BY, $timestamp is the start of the bucket, even when the range starts later: a
    // range from 10:10 still reports 10:00. By the hour the first bucket sums 1 + 2 + 3 = 6. Hours
    // without rows, here 13:00 and 14:00, give no row, and LIMIT counts buckets, not stored rows.
    const struct {
        std::string query;
        Rows expected;
    } cases[] = {
        {"SELECT $timestamp, count(*), sum(v) FROM g GROUP BY 1h",
         {{kBase.point(), "c:3", "i:6"},
          {kBase.plus(3600).point(), "c:1", "i:4"},
          {kBase.plus(7200).point(), "c:1", "i:5"},
          {kBase.plus(18000).point(), "c:1", "i:6"}}},
        // 90 minutes divide a day: buckets start at 09:00, 10:30, 12:00, 13:30, 15:00.
        {"SELECT $timestamp, count(v) FROM g GROUP BY 90min",
         {{kBase.plus(-3600).point(), "c:2"},
          {kBase.plus(1800).point(), "c:2"},
          {kBase.plus(7200).point(), "c:1"},
          {kBase.plus(18000).point(), "c:1"}}},
        {"SELECT $timestamp, count(*) FROM g IN RANGE (" + kBase.plus(600).literal() +
             ", +1h) GROUP BY 1h",
         {{kBase.point(), "c:2"}, {kBase.plus(3600).point(), "c:1"}}},
        {"SELECT $table, count(*) FROM g WHERE v > 2 GROUP BY 1d", {{"s:g", "c:4"}}},
        {"SELECT count(*) AS n, $timestamp FROM g GROUP BY 1h ORDER BY $timestamp DESC LIMIT 2",
         {{"c:1", kBase.plus(18000).point()}, {"c:1", kBase.plus(7200).point()}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(select(c.query).rows(), c.expected) << c.query;
    }
}

TEST_F(Grouping, BeforeTheEpochBucketsRoundDown) {
    run("CREATE TABLE old (v INT64)");
    run("INSERT INTO old ($timestamp, v) VALUES (1969-12-31T23:59:58.5Z, 1), "
        "(1969-12-31T23:59:59.5Z, 2), (1970-01-01T00:00:00Z, 3)");
    // The first two times are -1.5 s and -0.5 s and belong to the buckets at -2 and -1. Rounding
    // towards zero would move them to -1 and 0, and v 2 and 3 would end up in one bucket.
    EXPECT_EQ(
        select("SELECT $timestamp, sum(v) FROM old GROUP BY 1s").rows(),
        (Rows{{"t:-2.000000000", "i:1"}, {"t:-1.000000000", "i:2"}, {"t:0.000000000", "i:3"}}));
}

TEST_F(Grouping, NeedsAggregates) {
    run("CREATE TABLE g (v INT64)");
    // A stored column beside an aggregate is refused with and without GROUP BY, since a group has
    // no single value for it. $timestamp and $table are allowed there, as the tests above use
    // them.
    for (const char *text :
         {"SELECT v FROM g GROUP BY 1h", "SELECT * FROM g GROUP BY 1h", "SELECT v, count(*) FROM g",
          "SELECT count(*), v FROM g GROUP BY 1h"}) {
        Result result;
        EXPECT_EQ(query(text, &result), VYN_INVALID_QUERY) << text;
        EXPECT_TRUE(result.null());
    }
    // Reads the error of the last query in the list, where v is at position 17, so that query has
    // to stay last.
    EXPECT_NE(vyn_testing::last_error(handle).find("column 'v' at position 17"), std::string::npos);
}

class Aggregates : public QueryTest {
  protected:
    // Each column has exactly one NULL among the four rows, so every count of a column is 3 while
    // count(*) is 4. The values are not in ascending order, which keeps min apart from first.
    void SetUp() override {
        QueryTest::SetUp();
        run("CREATE TABLE a (d DOUBLE, i INT64, s STRING, b BLOB, ts TIMESTAMP)");
        run("INSERT INTO a ($timestamp, d, i, s, b, ts) VALUES "
            "(" +
            kBase.literal() +
            ", 2.5, 10, 'm', x'02', 2026-01-02), "
            "(" +
            kBase.plus(1).literal() +
            ", NULL, -4, 'z', NULL, 2026-01-01), "
            "(" +
            kBase.plus(2).literal() +
            ", -1, NULL, 'a', x'0101', NULL), "
            "(" +
            kBase.plus(3).literal() + ", 4, 6, NULL, x'ff', 2026-03-01)");
    }
};

TEST_F(Aggregates, EveryFunctionOnEveryType) {
    const std::string jan1 = Moment{epoch(2026, 1, 1)}.point();
    const std::string jan2 = Moment{epoch(2026, 1, 2)}.point();
    const std::string mar1 = Moment{epoch(2026, 3, 1)}.point();
    char avg_d[40];
    // The present values of d add up to 2.5 - 1 + 4 = 5.5 and are divided by 3, the cells present,
    // not by the 4 rows. Seventeen digits are enough to tell any two doubles apart.
    std::snprintf(avg_d, sizeof avg_d, "d:%.17g", 5.5 / 3);
    // Absent cells are skipped: sum(i) is 10 - 4 + 6 = 12 and avg(i) is 12 / 3 = 4, given as
    // DOUBLE even for integers. last(s) is 'a' from the third row because the fourth has no s.
    // Blobs order byte by byte and not by length, so x'0101' comes before x'02'.
    const struct {
        std::string projection;
        Texts expected;
        // One type for all columns of the projection, so functions with different result types
        // need cases of their own.
        int32_t type;
    } cases[] = {
        {"count(*)", {"c:4"}, VYN_POINT_COUNT},
        {"count(d), count(i), count(s), count(b), count(ts), count($timestamp)",
         {"c:3", "c:3", "c:3", "c:3", "c:3", "c:4"},
         VYN_POINT_COUNT},
        {"sum(d)", {"d:5.5"}, VYN_POINT_DOUBLE},
        {"sum(i)", {"i:12"}, VYN_POINT_INT64},
        {"avg(d)", {avg_d}, VYN_POINT_DOUBLE},
        {"avg(i)", {"d:4"}, VYN_POINT_DOUBLE},
        {"min(d), max(d)", {"d:-1", "d:4"}, VYN_POINT_DOUBLE},
        {"min(i), max(i)", {"i:-4", "i:10"}, VYN_POINT_INT64},
        {"min(s), max(s)", {"s:a", "s:z"}, VYN_POINT_STRING},
        {"min(b), max(b)", {"b:0101", "b:ff"}, VYN_POINT_BLOB},
        {"min(ts), max(ts)", {jan1, mar1}, VYN_POINT_TIMESTAMP},
        {"min($timestamp), max($timestamp)",
         {kBase.point(), kBase.plus(3).point()},
         VYN_POINT_TIMESTAMP},
        {"first(d), last(d)", {"d:2.5", "d:4"}, VYN_POINT_DOUBLE},
        {"first(i), last(i)", {"i:10", "i:6"}, VYN_POINT_INT64},
        {"first(s), last(s)", {"s:m", "s:a"}, VYN_POINT_STRING},
        {"first(b), last(b)", {"b:02", "b:ff"}, VYN_POINT_BLOB},
        {"first(ts), last(ts)", {jan2, mar1}, VYN_POINT_TIMESTAMP},
    };
    for (const auto &c : cases) {
        Result result = select("SELECT " + c.projection + " FROM a");
        // Ends the test unless there is exactly one row, as the checks below index row 0.
        ASSERT_EQ(result.rows().size(), 1u) << c.projection;
        EXPECT_EQ(result.rows()[0], c.expected) << c.projection;
        for (uint64_t k = 0; k < result.get()->column_count; ++k) {
            EXPECT_EQ(result.get()->rows[0][k].type, c.type) << c.projection;
        }
    }
    // AS sets the column name, and a quoted one may contain a space. Without AS the name is the
    // text of the call.
    EXPECT_EQ(select("SELECT sum(i) AS total, count(*) AS \"all rows\" FROM a").columns(),
              (Texts{"total", "all rows"}));
    EXPECT_EQ(select("SELECT sum(i), count(*), max($timestamp) FROM a").columns(),
              (Texts{"sum(i)", "count(*)", "max($timestamp)"}));
}

TEST_F(Aggregates, OverNoRowsGiveAbsentValues) {
    const Moment later = kBase.plus(86400);
    Result ranged = select("SELECT $timestamp, count(*), count(d), sum(d), sum(i), avg(i), min(s), "
                           "max(b), first(ts), last(d) FROM a IN RANGE (" +
                           later.literal() + ", +1h)");
    EXPECT_EQ(ranged.rows(), (Rows{{later.point(), "c:0", "c:0", "D:null", "I:null", "D:null",
                                    "S:null", "B:null", "T:null", "D:null"}}));
    Result filtered = select("SELECT $timestamp, count(*), sum(d) FROM a WHERE i > 100");
    // With no range given and no row kept there is no time to report, so $timestamp is absent too.
    EXPECT_EQ(filtered.rows(), (Rows{{"T:null", "c:0", "D:null"}}));
    Result grouped = select("SELECT count(*) FROM a WHERE i > 100 GROUP BY 1h");
    // Buckets exist through their rows, so with none kept the grouped form gives no row at all,
    // not a count of 0.
    EXPECT_EQ(grouped.rows(), Rows{});
}

TEST_F(Aggregates, SumAndAvgNeedNumbers) {
    // Most of these columns work with min and max in the test above; it is the adding up that
    // needs a number.
    for (const char *projection :
         {"sum(s)", "sum(b)", "sum(ts)", "sum($timestamp)", "avg(s)", "avg(ts)", "sum($table)"}) {
        Result result;
        EXPECT_EQ(query(std::string("SELECT ") + projection + " FROM a", &result),
                  VYN_TYPE_MISMATCH)
            << projection;
        EXPECT_TRUE(result.null());
        EXPECT_NE(vyn_testing::last_error(handle).find("needs a DOUBLE or INT64 column"),
                  std::string::npos);
    }
}

TEST_F(Aggregates, IntegerSumOverflowIsRefused) {
    run("CREATE TABLE big (i INT64)");
    run("INSERT INTO big ($timestamp, i) VALUES (" + kBase.literal() + ", 9223372036854775807), (" +
        kBase.plus(1).literal() + ", 1)");
    // The largest INT64 plus 1 does not fit, and the sum must fail, not wrap round to a negative
    // number. The average of the same cells is 2^63 / 2 = 2^62, which a DOUBLE holds exactly.
    EXPECT_EQ(query("SELECT sum(i) FROM big"), VYN_OVERFLOW);
    EXPECT_EQ(select("SELECT avg(i) FROM big").rows(), (Rows{{"d:4.6116860184273879e+18"}}));
}

class Ordering : public QueryTest {};

TEST_F(Ordering, OrderLimitAndOffset) {
    run("CREATE TABLE o (id INT64)");
    // Stored out of order: ids give the time order.
    for (int id : {3, 1, 5, 2, 4}) {
        run("INSERT INTO o ($timestamp, id) VALUES (" + kBase.plus(id).literal() + ", " +
            std::to_string(id) + ")");
    }
    // OFFSET skips rows after ordering and before LIMIT counts: descending, OFFSET 1 passes over 5
    // and LIMIT 2 gives 4 and 3. The largest LIMIT together with OFFSET 4 checks that adding the
    // two does not overflow, which could lose row 5.
    const struct {
        std::string tail;
        Texts expected;
    } cases[] = {
        {"", ids({1, 2, 3, 4, 5})},
        {"ORDER BY $timestamp", ids({1, 2, 3, 4, 5})},
        {"ORDER BY $timestamp ASC LIMIT 2", ids({1, 2})},
        {"ORDER BY $timestamp DESC", ids({5, 4, 3, 2, 1})},
        {"ORDER BY $timestamp DESC LIMIT 2 OFFSET 1", ids({4, 3})},
        {"LIMIT 3 OFFSET 3", ids({4, 5})},
        {"LIMIT 0", ids({})},
        {"LIMIT 10 OFFSET 5", ids({})},
        {"LIMIT 9223372036854775807 OFFSET 4", ids({5})},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(select("SELECT id FROM o " + c.tail).column(0), c.expected) << c.tail;
    }
    // One more than the largest INT64 is refused and not cut down to it.
    EXPECT_EQ(query("SELECT id FROM o LIMIT 9223372036854775808"), VYN_INVALID_QUERY);
}

TEST_F(Ordering, OutOfOrderAndEqualTimesKeepArrivalOrder) {
    run("CREATE TABLE e (id INT64)");
    // Reference: times drawn from few values, so many are equal; the rows
    // must read back sorted by time, equal times in the order they came.
    std::mt19937 random(7);
    struct Row {
        int64_t offset;
        int id;
    };
    std::vector<Row> rows;
    int next_id = 0;
    // Twelve statements with at least one row each, spread over five possible times, make equal
    // times certain, both within and across statements.
    for (int statement = 0; statement < 12; ++statement) {
        std::string text = "INSERT INTO e ($timestamp, id) VALUES ";
        int count = 1 + static_cast<int>(random() % 6);
        for (int k = 0; k < count; ++k) {
            // next_id runs on across statements, so the id records the order of arrival.
            Row row{static_cast<int64_t>(random() % 5), next_id++};
            rows.push_back(row);
            text += (k > 0 ? ", (" : "(") + kBase.plus(row.offset).literal() + ", " +
                    std::to_string(row.id) + ")";
        }
        run(text);
    }
    // The sort has to be stable: std::sort may swap rows with equal offsets, and the expected
    // order would then no longer be the order of arrival.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.offset < b.offset; });
    Texts expected;
    Texts expected_times;
    for (const Row &row : rows) {
        expected.push_back("i:" + std::to_string(row.id));
        expected_times.push_back(kBase.plus(row.offset).point());
    }
    Result result = select("SELECT $timestamp, id FROM e");
    EXPECT_EQ(result.column(1), expected);
    EXPECT_EQ(result.column(0), expected_times);
    // Descending is the exact reverse, equal times included: of two rows with the same time, the
    // one that came later is read first.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(select("SELECT id FROM e ORDER BY $timestamp DESC").column(0), expected);
}

class MultipleTables : public QueryTest {
  protected:
    // b is INT64 in t1 and t2 but DOUBLE in t3, which clashes with both. t1 and t2 each have a row
    // at second 3, to show how equal times are settled, and t3 stays without rows.
    void SetUp() override {
        QueryTest::SetUp();
        run("CREATE TABLE t1 (a DOUBLE, b INT64)");
        run("CREATE TABLE t2 (b INT64, c STRING)");
        run("CREATE TABLE t3 (b DOUBLE)");
        run("INSERT INTO t1 ($timestamp, a, b) VALUES (" + kBase.plus(1).literal() + ", 1, 10), (" +
            kBase.plus(3).literal() + ", 3, 30)");
        run("INSERT INTO t2 ($timestamp, b, c) VALUES (" + kBase.plus(2).literal() +
            ", 20, 'x'), (" + kBase.plus(3).literal() + ", 31, 'y')");
    }
};

TEST_F(MultipleTables, StarIsTheUnionOfColumns) {
    // Columns come in the order they are first met: a and b from t1, then c from t2. A table
    // without a column gives absent cells in the type the other table has for it. Without ORDER BY
    // the rows of t1 all come first, although t2 has an earlier time in between.
    Result result = select("SELECT * FROM t1, t2");
    EXPECT_EQ(result.columns(), (Texts{"$timestamp", "$table", "a", "b", "c"}));
    EXPECT_EQ(result.rows(), (Rows{{kBase.plus(1).point(), "s:t1", "d:1", "i:10", "S:null"},
                                   {kBase.plus(3).point(), "s:t1", "d:3", "i:30", "S:null"},
                                   {kBase.plus(2).point(), "s:t2", "D:null", "i:20", "s:x"},
                                   {kBase.plus(3).point(), "s:t2", "D:null", "i:31", "s:y"}}));
}

TEST_F(MultipleTables, TablesInTurnOrMergedByTime) {
    // A column missing from a table counts as NULL in conditions, so "c IS NULL" keeps all rows of
    // t1. Aggregates are worked out per table and give a row for each. LIMIT runs across the
    // tables, and a table listed twice is read twice. Descending order reverses ties as well,
    // putting t2 before t1 at second 3.
    const struct {
        std::string query;
        Rows expected;
    } cases[] = {
        {"SELECT $table, b FROM t2, t1",
         {{"s:t2", "i:20"}, {"s:t2", "i:31"}, {"s:t1", "i:10"}, {"s:t1", "i:30"}}},
        // Equal times keep the order of the tables in FROM.
        {"SELECT $table, b FROM t1, t2 ORDER BY $timestamp",
         {{"s:t1", "i:10"}, {"s:t2", "i:20"}, {"s:t1", "i:30"}, {"s:t2", "i:31"}}},
        {"SELECT $table, b FROM t1, t2 ORDER BY $timestamp DESC LIMIT 3",
         {{"s:t2", "i:31"}, {"s:t1", "i:30"}, {"s:t2", "i:20"}}},
        {"SELECT $table, c FROM t1, t2 WHERE b > 15",
         {{"s:t1", "S:null"}, {"s:t2", "s:x"}, {"s:t2", "s:y"}}},
        {"SELECT $table, b FROM t1, t2 WHERE c IS NULL", {{"s:t1", "i:10"}, {"s:t1", "i:30"}}},
        {"SELECT $table, count(*), sum(b), count(c) FROM t1, t2",
         {{"s:t1", "c:2", "i:40", "c:0"}, {"s:t2", "c:2", "i:51", "c:2"}}},
        {"SELECT $table, b FROM t1, t1 LIMIT 3",
         {{"s:t1", "i:10"}, {"s:t1", "i:30"}, {"s:t1", "i:10"}}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(select(c.query).rows(), c.expected) << c.query;
    }
}

TEST_F(MultipleTables, ColumnsMustAgree) {
    // The types are compared by definition: t3 has no rows and still clashes. A column may be
    // missing from some of the tables, but at least one must have it.
    const struct {
        const char *query;
        vyn_error_t code;
        const char *says;
    } cases[] = {
        {"SELECT * FROM t1, t3", VYN_TYPE_MISMATCH,
         "column 'b' is INT64 in table 't1' and DOUBLE in table 't3'"},
        {"SELECT b FROM t3, t2", VYN_TYPE_MISMATCH, "column 'b' is DOUBLE in table 't3'"},
        {"SELECT a FROM t2", VYN_UNKNOWN_COLUMN, "column 'a' at position 7 is in none"},
        {"SELECT a FROM t2, t3", VYN_UNKNOWN_COLUMN, "column 'a'"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(query(c.query), c.code) << c.query;
        EXPECT_NE(vyn_testing::last_error(handle).find(c.says), std::string::npos)
            << vyn_testing::last_error(handle);
    }
}

class Scanned : public QueryTest {};

// The count is of the stored cells the query reads: the present cells of
// the columns it names, in the rows of its range.
TEST_F(Scanned, CountsStoredCellsRead) {
    run("CREATE TABLE s (a DOUBLE, b INT64, c STRING)");
    // Cells as query text, where the word NULL marks an absent one. Present are three cells in a,
    // three in b and two in c.
    const struct {
        const char *a, *b, *c;
    } data[] = {{"1", "1", "'x'"}, {"NULL", "2", "NULL"}, {"3", "NULL", "'z'"}, {"4", "4", "NULL"}};
    for (int k = 0; k < 4; ++k) {
        run("INSERT INTO s ($timestamp, a, b, c) VALUES (" + kBase.plus(k).literal() + ", " +
            data[k].a + ", " + data[k].b + ", " + data[k].c + ")");
    }
    // Works out the expected count from the data, for rows first up to but not including last and
    // for the columns switched on. For rows 1 and 2 with all columns it is 1 + 2 = 3.
    auto present = [&](int first, int last, bool a, bool b, bool c) {
        uint64_t count = 0;
        for (int k = first; k < last; ++k) {
            count += (a && std::strcmp(data[k].a, "NULL") != 0) +
                     (b && std::strcmp(data[k].b, "NULL") != 0) +
                     (c && std::strcmp(data[k].c, "NULL") != 0);
        }
        return count;
    };
    const std::string middle = " IN RANGE (" + kBase.plus(1).literal() + ", +2s)";
    // A column named twice is read once, but a table listed twice is read twice: b over s, s gives
    // 2 * 3 = 6. Columns used in WHERE count too. LIMIT does not lower the number, and count(*),
    // $timestamp and $table read no stored cells.
    const struct {
        std::string query;
        uint64_t expected;
    } cases[] = {
        {"SELECT * FROM s", present(0, 4, true, true, true)},
        {"SELECT a FROM s", present(0, 4, true, false, false)},
        {"SELECT a, a FROM s LIMIT 1", present(0, 4, true, false, false)},
        {"SELECT max(a), count(b), count(*) FROM s", present(0, 4, true, true, false)},
        {"SELECT a FROM s WHERE b > 1", present(0, 4, true, true, false)},
        {"SELECT a FROM s LIMIT 1", present(0, 4, true, false, false)},
        {"SELECT count(*) FROM s", 0},
        {"SELECT $timestamp, $table FROM s", 0},
        {"SELECT count(c) FROM s", present(0, 4, false, false, true)},
        {"SELECT * FROM s" + middle, present(1, 3, true, true, true)},
        {"SELECT b FROM s" + middle + " WHERE c IS NULL", present(1, 3, false, true, true)},
        {"SELECT b FROM s, s", 2 * present(0, 4, false, true, false)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(select(c.query).get()->scanned_point_count, c.expected) << c.query;
    }
}

class ResultMemory : public QueryTest {};

TEST_F(ResultMemory, ResultsAreGivenBackByReleaseAndClose) {
    run("CREATE TABLE r (s STRING)");
    run("INSERT INTO r ($timestamp, s) VALUES (" + kBase.literal() + ", 'text')");
    // Later checks compare with this starting number, so allocations already there do not matter.
    const uint64_t before = vyn_test_live_allocations();
    vyn_query_result_t *result = nullptr;
    ASSERT_EQ(vyn_query(handle, "SELECT * FROM r", &result), VYN_SUCCESS);
    // The whole result, with its rows and bytes, is a single allocation and goes with a single
    // release.
    EXPECT_EQ(vyn_test_live_allocations(), before + 1);
    EXPECT_EQ(vyn_release(handle, result->rows), VYN_UNKNOWN_POINTER); // only the result itself
    EXPECT_EQ(vyn_release(handle, result), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), before);
    // Once given back, the pointer is no longer known, and a second release is refused.
    EXPECT_EQ(vyn_release(handle, result), VYN_UNKNOWN_POINTER);
    run("INSERT INTO r ($timestamp, s) VALUES (" + kBase.plus(1).literal() + ", 'more')");
    EXPECT_EQ(vyn_test_live_allocations(), before);

    // A second handle, so that closing it can be observed while the fixture's own stays open. The
    // count of live allocations covers both.
    vyn_handle_t other = vyn_open_tcp();
    ASSERT_EQ(vyn_connect(other, query_testing::cluster_uri().c_str()), VYN_SUCCESS);
    vyn_query_result_t *kept[3] = {};
    vyn_query(other, "CREATE TABLE k (a INT64)", &kept[0]);
    EXPECT_EQ(kept[0], nullptr);
    // A query over an empty table still hands out a result, so three stay open. Closing the handle
    // frees them, and the pointers in kept must not be used after that.
    for (vyn_query_result_t *&r : kept) {
        ASSERT_EQ(vyn_query(other, "SELECT * FROM k", &r), VYN_SUCCESS);
    }
    EXPECT_EQ(vyn_test_live_allocations(), before + 3);
    vyn_close(other);
    EXPECT_EQ(vyn_test_live_allocations(), before);
}

// Beyond the limit of points a query fails instead of taking the memory:
// counted over the rows the selection keeps, before LIMIT when there is an
// order; without one the first OFFSET + LIMIT rows are all it takes.
TEST_F(ResultMemory, BigResultsAreRefusedBeforeTheyTakeTheMemory) {
    run("CREATE TABLE big (a INT64, b DOUBLE)");
    std::string insert = "INSERT INTO big ($timestamp, a, b) VALUES ";
    // The rows are 10 minutes apart from a full hour on, so GROUP BY 10min gives ten buckets of
    // one row each.
    for (int r = 0; r < 10; ++r) {
        insert += (r == 0 ? "(" : ", (") + kBase.plus(r * 600).literal() + ", " +
                  std::to_string(r) + ", 0.5)";
    }
    run(insert);
    // Puts the limit back in the destructor, so that it is undone however the test ends and does
    // not reach the tests that follow.
    struct Limit {
        Limit() { vyn::set_result_point_limit(20); }
        ~Limit() { vyn::set_result_point_limit(0); }
    } limit;
    // Points are rows times columns, and exactly 20 still passes: 10 rows of 2 columns. The star
    // has 4 columns, so 10 rows make 40 and fail, while 5 rows kept by WHERE, or by LIMIT 3 plus
    // OFFSET 2, make 20. Ten buckets pass with 2 columns and fail with 3.
    const struct {
        const char *query;
        vyn_error_t code;
    } cases[] = {
        {"SELECT a, b FROM big", VYN_SUCCESS}, // 20 points
        {"SELECT * FROM big", VYN_OUT_OF_BOUNDS},
        {"SELECT * FROM big WHERE a >= 0", VYN_OUT_OF_BOUNDS},
        {"SELECT * FROM big WHERE a < 5", VYN_SUCCESS},
        {"SELECT * FROM big LIMIT 3 OFFSET 2", VYN_SUCCESS},
        {"SELECT * FROM big ORDER BY $timestamp LIMIT 3", VYN_OUT_OF_BOUNDS},
        {"SELECT $timestamp, count(*) FROM big GROUP BY 10min", VYN_SUCCESS},
        {"SELECT $timestamp, count(*), sum(a) FROM big GROUP BY 10min", VYN_OUT_OF_BOUNDS},
    };
    for (const auto &c : cases) {
        Result result;
        EXPECT_EQ(query(c.query, &result), c.code) << c.query;
        if (c.code == VYN_OUT_OF_BOUNDS) {
            EXPECT_TRUE(result.null());
            EXPECT_NE(vyn_testing::last_error(handle).find("more than 20 points"),
                      std::string::npos)
                << vyn_testing::last_error(handle);
        }
    }
    EXPECT_EQ(select("SELECT a FROM big LIMIT 3 OFFSET 2").column(0), ids({2, 3, 4}));
}

TEST_F(ResultMemory, ArgumentsAndHandlesAreChecked) {
    // Starts as a pointer that is not null, its own address, so that the check below shows the
    // failed call cleared it. It must never be followed.
    vyn_query_result_t *result = reinterpret_cast<vyn_query_result_t *>(&result);
    EXPECT_EQ(vyn_query(handle, nullptr, &result), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(vyn_query(handle, "SELECT * FROM x", nullptr), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_query(nullptr, "SELECT * FROM x", &result), VYN_INVALID_HANDLE);
    vyn_testing::Handle unconnected;
    EXPECT_EQ(vyn_query(unconnected, "SELECT * FROM x", &result), VYN_NOT_CONNECTED);
}

TEST_F(ResultMemory, InjectedFailuresLeaveNoResult) {
    run("CREATE TABLE i (a INT64)");
    const uint64_t before = vyn_test_live_allocations();
    // Both settings must look the same to the caller: the error code, no result and nothing left
    // allocated, even if the query was carried out before the error was reported.
    for (int do_work : {0, 1}) {
        vyn_test_inject("vyn_query", VYN_TIMEOUT, 1, do_work);
        vyn_query_result_t *result = nullptr;
        EXPECT_EQ(vyn_query(handle, "SELECT * FROM i", &result), VYN_TIMEOUT);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(vyn_test_live_allocations(), before);
    }
    vyn_test_inject("vyn_query", VYN_CREATED, 1, 1); // an answer: the result is there
    vyn_query_result_t *result = nullptr;
    EXPECT_EQ(vyn_query(handle, "SELECT * FROM i", &result), VYN_CREATED);
    ASSERT_NE(result, nullptr);
    // VYN_CREATED is not an error, so here the caller owns a result and has to release it.
    EXPECT_EQ(vyn_release(handle, result), VYN_SUCCESS);
}

TEST_F(ResultMemory, CallsAreRecordedAsGiven) {
    // Recording starts after the fixture's setup, which is why exactly one call is expected below.
    vyn_test_record(1);
    vyn_query_result_t *result = nullptr;
    vyn_query(handle, "SELECT * FROM nowhere", &result);
    vyn_testing::Calls calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].function, "vyn_query");
    // Failed calls are recorded as well, with the code the caller got.
    EXPECT_EQ(calls[0].result, VYN_ALIAS_NOT_FOUND);
    const vyn_test_arg_t *text = vyn_testing::find_arg(calls[0], "query");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, VYN_TEST_ARG_TEXT);
    EXPECT_STREQ(text->bytes, "SELECT * FROM nowhere");
    EXPECT_EQ(vyn_testing::find_arg(calls[0], "handle")->kind, VYN_TEST_ARG_HANDLE);
    // The place for the result is recorded as a plain pointer, even though this call gave no
    // result.
    EXPECT_EQ(vyn_testing::find_arg(calls[0], "result")->kind, VYN_TEST_ARG_POINTER);
}

} // namespace
