/*
 * Checks the query parser by flattening its output to one line of text and comparing that with an
 * expected string. Valid queries are parsed with a fixed `now`, passed to the `describe`
 * overloads, which recurse through statement, condition tree and literals, and matched whole, so a
 * wrong precedence, type or default name shows up as a text difference. Refused queries are tested
 * twice: directly on `parse_query`, and through the C call `vyn_query`, where the handle's last
 * error must name the problem and its offset. A final test feeds the parser every prefix of some
 * valid statements. Expected strings depend on the exact spacing and prefixes written here, so
 * changing a `describe` means changing the tables.
 */
#include "query_parse.h"
#include "test_query_support.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using query_testing::epoch;
using query_testing::QueryTest;
using vyn::Aggregate;
using vyn::Condition;
using vyn::Literal;
using vyn::Statement;

// Pads nanoseconds to nine digits, so {1800000000, 42} gives 1800000000.000000042. The two parts
// are printed side by side, not as one decimal number: {-1, 250000000} prints -1.250000000 but
// stands for 0.75 seconds before the epoch. The buffer holds two full int64 values with signs, the
// dot and the terminator.
std::string time_text(const vyn::Time &t) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%" PRId64 ".%09" PRId64, t.seconds, t.nanoseconds);
    return buffer;
}

// Builds a Time from plain numbers for the expected strings, so expected and parsed times go
// through the same formatting.
std::string time_text(int64_t seconds, int64_t nanos = 0) {
    return time_text(vyn::Time{seconds, nanos});
}

std::string hex(const std::string &bytes) {
    std::string out;
    char two[3];
    // The bytes are read as unsigned because a negative char would be widened with leading f
    // digits, and the three-byte buffer would then keep only "ff".
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// The prefix keeps the kind visible, so an integer 1 (i:1) cannot pass for a double 1 (d:1).
// Quoted strings and x'..' blobs both arrive as Bytes and print alike: 'x' gives x:78. Kinds not
// listed are printed as a time.
std::string describe(const Literal &value) {
    switch (value.kind) {
    case Literal::Null:
        return "NULL";
    case Literal::Int:
        return "i:" + std::to_string(value.i);
    case Literal::Double: {
        char buffer[40];
        // %g keeps six significant digits, so doubles that differ only beyond that give the same
        // text. The values in the tables are short enough to print in full: -1.5e3 becomes
        // d:-1500.
        std::snprintf(buffer, sizeof buffer, "d:%g", value.d);
        return buffer;
    }
    case Literal::Bytes:
        return "x:" + hex(value.bytes);
    default:
        return "t:" + time_text(value.t);
    }
}

// Puts parentheses around each AND and OR, which makes the tree's shape readable: a = 1 OR b = 2
// AND c = 3 shows as (a = i:1 OR (b = i:2 AND c = i:3)). NOT uses only the left child and adds no
// parentheses of its own. Recursion dereferences the children without a check, so AND and OR need
// both of them set.
std::string describe(const Condition &cond) {
    // Indexed by `cond.op`, so the order here must follow the values of that enum; a new operator
    // needs an entry in the matching place.
    static const char *const kOps[] = {"=", "!=", "<", "<=", ">", ">="};
    switch (cond.kind) {
    case Condition::And:
        return "(" + describe(*cond.left) + " AND " + describe(*cond.right) + ")";
    case Condition::Or:
        return "(" + describe(*cond.left) + " OR " + describe(*cond.right) + ")";
    case Condition::Not:
        return "NOT " + describe(*cond.left);
    case Condition::IsNull:
        return cond.column.name + " IS NULL";
    case Condition::IsNotNull:
        return cond.column.name + " IS NOT NULL";
    default:
        return cond.column.name + " " + kOps[cond.op] + " " + describe(cond.value);
    }
}

const char *function_text(Aggregate function) {
    // Indexed by the numeric value of Aggregate, so the two orders must stay in step. The empty
    // first entry is not reached from `describe`, which handles None separately.
    static const char *const kNames[] = {"", "count", "sum", "min", "max", "avg", "first", "last"};
    return kNames[static_cast<int>(function)];
}

const char *type_text(int32_t type) {
    return vyn::type_name(type);
}

// A canonical text of everything the parser produced.
std::string describe(const Statement &statement) {
    std::string out;
    if (auto *select = std::get_if<vyn::SelectStatement>(&statement)) {
        out = "SELECT ";
        // The star and the item list are printed independently, so a SELECT * that also produced
        // items would show both and fail its comparison.
        if (select->star) {
            out += "*";
        }
        for (std::size_t k = 0; k < select->items.size(); ++k) {
            const vyn::SelectItem &item = select->items[k];
            out += k > 0 ? ", " : "";
            if (item.function != Aggregate::None) {
                out += std::string(function_text(item.function)) + "(" +
                       (item.all_rows ? "*" : item.column.name) + ")";
            } else {
                out += item.column.name;
            }
            // The result column name follows the arrow for every item, with or without AS: `a AS
            // x` gives a->x, and an unnamed count(*) gives count(*)->count(*).
            out += "->" + item.name;
        }
        out += " FROM ";
        for (std::size_t k = 0; k < select->tables.size(); ++k) {
            out += (k > 0 ? "," : "") + select->tables[k].name;
        }
        // The bracket and parenthesis mark a range that includes its start and excludes its end.
        if (select->has_range) {
            out += " RANGE [" + time_text(select->from) + "," + time_text(select->to) + ")";
        }
        if (select->where) {
            out += " WHERE " + describe(*select->where);
        }
        // Zero nanoseconds means no GROUP BY. This cannot hide a real interval, because the parser
        // has to refuse 0s, as the duration test checks.
        if (select->group_nanos != 0) {
            out += " GROUP " + std::to_string(select->group_nanos);
        }
        if (select->order != vyn::SelectStatement::Unordered) {
            out += select->order == vyn::SelectStatement::Ascending ? " ORDER ASC" : " ORDER DESC";
        }
        // A separate flag is needed because LIMIT 0 is a valid query and must differ from having
        // no limit. The offset is printed whenever there is a limit, so LIMIT 0 alone gives "LIMIT
        // 0 OFFSET 0".
        if (select->has_limit) {
            out += " LIMIT " + std::to_string(select->limit) + " OFFSET " +
                   std::to_string(select->offset);
        }
    } else if (auto *create = std::get_if<vyn::CreateStatement>(&statement)) {
        out = "CREATE " + create->table.name + " (";
        for (std::size_t k = 0; k < create->columns.size(); ++k) {
            out += (k > 0 ? ", " : "") + create->columns[k].name + " " +
                   type_text(create->columns[k].type);
        }
        out += ")";
    } else if (auto *drop = std::get_if<vyn::DropStatement>(&statement)) {
        out = "DROP " + drop->table.name;
    } else {
        // The last alternative is taken without a test: std::get throws if the variant holds
        // something else, so a new statement type needs its own branch above.
        const auto &insert = std::get<vyn::InsertStatement>(statement);
        out = "INSERT " + insert.table.name + " (";
        for (std::size_t k = 0; k < insert.columns.size(); ++k) {
            out += (k > 0 ? ", " : "") + insert.columns[k].name;
        }
        out += ")";
        // Each row gets its own parentheses, so values that slipped from one row into the next
        // would change the text.
        for (const auto &row : insert.rows) {
            out += " (";
            for (std::size_t k = 0; k < row.size(); ++k) {
                out += (k > 0 ? ", " : "") + describe(row[k]);
            }
            out += ")";
        }
    }
    return out;
}

// `now` as the tests fix it.
const vyn::Time kNow{1800000000, 42};

// Parses with the fixed `now` and returns the canonical text. A refusal records a failure and
// returns an empty string, which then also fails the caller's comparison; neither stops the loop,
// so the remaining cases still run. The error code must read success after a good parse too, not
// just the return value.
std::string parse_ok(const std::string &text) {
    Statement statement;
    vyn::ParseError error;
    if (!vyn::parse_query(text, kNow, statement, error)) {
        ADD_FAILURE() << text << ": " << error.message;
        return {};
    }
    EXPECT_EQ(error.code, VYN_SUCCESS);
    return describe(statement);
}

TEST(QueryParser, ValidStatementsGiveTheirShape) {
    // Seconds since the epoch for the dates used below. A bare date means midnight, so the range
    // ending on 2026-12-23 must end at day + 86400.
    const int64_t day = epoch(2026, 12, 22);
    const int64_t moment = epoch(2026, 12, 22, 10, 15, 30);
    // Pairs of query and expected shape. Beyond the plain forms they fix that keywords ignore
    // case, that `count` without parentheses and `range` in a column list are ordinary names, that
    // AND groups from the left and binds tighter than OR, and that doubled quotes stand for one:
    // 'it''s' becomes the bytes 69742773. A relative end is added to the start, so (now, +1ns)
    // runs from nanosecond 42 to 43, and 90min is 90 * 60 * 10^9 = 5400000000000.
    const struct {
        std::string text;
        std::string shape;
    } cases[] = {
        {"select * from t", "SELECT * FROM t"},
        {"SELECT $timestamp, $table, a AS x, \"b \"\"c\"\"\" FROM t",
         "SELECT $timestamp->$timestamp, $table->$table, a->x, b \"c\"->b \"c\" FROM t"},
        {"SELECT count(*), COUNT(a), sum(a), Min(a), max(a), avg(a), first(a), last(a) AS l "
         "FROM t",
         "SELECT count(*)->count(*), count(a)->count(a), sum(a)->sum(a), min(a)->min(a), "
         "max(a)->max(a), avg(a)->avg(a), first(a)->first(a), last(a)->l FROM t"},
        {"SELECT count FROM t", "SELECT count->count FROM t"},
        {"SELECT a FROM t IN RANGE (2026-12-22T10:15:30.123456789Z, +1h)",
         "SELECT a->a FROM t RANGE [" + time_text(moment, 123456789) + "," +
             time_text(moment + 3600, 123456789) + ")"},
        {"SELECT a FROM t IN RANGE (2026-12-22, 2026-12-23)",
         "SELECT a->a FROM t RANGE [" + time_text(day) + "," + time_text(day + 86400) + ")"},
        {"SELECT a FROM t IN RANGE (now, +1ns)",
         "SELECT a->a FROM t RANGE [" + time_text(kNow) + "," + time_text(kNow.seconds, 43) + ")"},
        {"SELECT a FROM t, u, \"v w\" WHERE a = 1 OR b = 2 AND NOT c IS NULL",
         "SELECT a->a FROM t,u,v w WHERE (a = i:1 OR (b = i:2 AND NOT c IS NULL))"},
        {"SELECT a FROM t WHERE (a = 1 OR b != 2) AND c <> 'it''s' AND d >= -1.5e3 AND "
         "e < x'00fF' AND f <= 2026-12-22 AND $timestamp > now AND g IS NOT NULL",
         "SELECT a->a FROM t WHERE (((((((a = i:1 OR b != i:2) AND c != x:69742773) AND d >= "
         "d:-1500) AND e < x:00ff) AND f <= t:" +
             time_text(day) + ") AND $timestamp > t:" + time_text(kNow) + ") AND g IS NOT NULL)"},
        {"SELECT a FROM t WHERE NOT NOT (a < 1.25)", "SELECT a->a FROM t WHERE NOT NOT a < d:1.25"},
        {"SELECT count(*) FROM t GROUP BY 90min ORDER BY $timestamp DESC LIMIT 10 OFFSET 5;",
         "SELECT count(*)->count(*) FROM t GROUP 5400000000000 ORDER DESC LIMIT 10 OFFSET 5"},
        {"SELECT a FROM t ORDER BY $timestamp", "SELECT a->a FROM t ORDER ASC"},
        {"SELECT a FROM t ORDER BY $timestamp asc LIMIT 0",
         "SELECT a->a FROM t ORDER ASC LIMIT 0 OFFSET 0"},
        {"sElEcT * FrOm t WhErE a Is NoT nUlL", "SELECT * FROM t WHERE a IS NOT NULL"},
        {"  SELECT\n*\tFROM t  ", "SELECT * FROM t"},
        {"CREATE TABLE \"my table\" (a DOUBLE, b int64, c Blob, d STRING, e timestamp)",
         "CREATE my table (a DOUBLE, b INT64, c BLOB, d STRING, e TIMESTAMP)"},
        {"create table _x.y-1 (range DOUBLE)", "CREATE _x.y-1 (range DOUBLE)"},
        {"DROP TABLE t.x-1", "DROP t.x-1"},
        {"INSERT INTO t ($timestamp, a, b) VALUES (2026-12-22, 1, NULL), (now, -2.5, 'x'), "
         "(2026-12-22T00:00:00.5Z, 9223372036854775807, x'')",
         "INSERT t ($timestamp, a, b) (t:" + time_text(day) + ", i:1, NULL) (t:" + time_text(kNow) +
             ", d:-2.5, x:78) (t:" + time_text(day, 500000000) + ", i:9223372036854775807, x:)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_ok(c.text), c.shape) << c.text;
    }
}

TEST(QueryParser, DurationsAndTimes) {
    // One case per unit, in nanoseconds. For 2w that is 14 * 86400 * 10^9 = 1209600000000000.
    const struct {
        const char *text;
        int64_t nanos;
    } durations[] = {{"1ns", 1},
                     {"1us", 1000},
                     {"1ms", 1000000},
                     {"1s", 1000000000},
                     {"1min", 60000000000},
                     {"1h", 3600000000000},
                     {"1d", 86400000000000},
                     {"2w", 1209600000000000}};
    for (const auto &d : durations) {
        EXPECT_EQ(parse_ok(std::string("SELECT count(*) FROM t GROUP BY ") + d.text),
                  "SELECT count(*)->count(*) FROM t GROUP " + std::to_string(d.nanos))
            << d.text;
    }
    // Fractions are scaled to nine digits, so .5 is 500000000 and .000000001 is 1. Before 1970 the
    // seconds round down and the nanoseconds stay positive: a quarter second after 23:59:59 on
    // 1969-12-31 is {-1, 250000000}. The year 2000 is a leap year because it divides by 400.
    const struct {
        const char *text;
        int64_t seconds;
        int64_t nanos;
    } times[] = {
        {"2026-12-22", epoch(2026, 12, 22), 0},
        {"2026-12-22T10:15:30Z", epoch(2026, 12, 22, 10, 15, 30), 0},
        {"2026-12-22T10:15:30.5Z", epoch(2026, 12, 22, 10, 15, 30), 500000000},
        {"2026-12-22T10:15:30.000000001Z", epoch(2026, 12, 22, 10, 15, 30), 1},
        {"2024-02-29T23:59:59.999999999Z", epoch(2024, 2, 29, 23, 59, 59), 999999999},
        {"2000-02-29", epoch(2000, 2, 29), 0},
        {"1969-12-31T23:59:59.25Z", -1, 250000000},
        {"0001-01-01", epoch(1, 1, 1), 0},
        {"9999-12-31T23:59:59Z", epoch(9999, 12, 31, 23, 59, 59), 0},
    };
    // The +1s end lets one literal be checked twice, as the start and as the base of the end. For
    // the 9999 case the end falls past the last four-digit year and must still be accepted.
    for (const auto &t : times) {
        EXPECT_EQ(parse_ok(std::string("SELECT a FROM t IN RANGE (") + t.text + ", +1s)"),
                  "SELECT a->a FROM t RANGE [" + time_text(t.seconds, t.nanos) + "," +
                      time_text(t.seconds + 1, t.nanos) + ")")
            << t.text;
    }
}

TEST(QueryParser, BadTimesAndDurationsAreRefused) {
    // Each entry breaks one rule: days that the month or year lacks (1900 is no leap year), fields
    // out of range, a missing Z or seconds, a fraction with no digits or more than nine, a
    // one-digit month, or trailing characters.
    const char *const times[] = {
        "2023-02-29",
        "1900-02-29",
        "2026-00-10",
        "2026-13-01",
        "2026-12-32",
        "2026-04-31",
        "2026-12-22T24:00:00Z",
        "2026-12-22T10:60:00Z",
        "2026-12-22T10:00:60Z",
        "2026-12-22T10:00:00",
        "2026-12-22T10:00Z",
        "2026-12-22T10:00:00.Z",
        "2026-12-22T10:00:00.1234567890Z",
        "2026-1-01",
        "2026-12-22x",
        "2026-12-22T",
    };
    for (const char *text : times) {
        Statement statement;
        vyn::ParseError error;
        std::string query = std::string("SELECT a FROM t IN RANGE (") + text + ", +1s)";
        EXPECT_FALSE(vyn::parse_query(query, kNow, statement, error)) << text;
        EXPECT_EQ(error.code, VYN_INVALID_QUERY) << text;
        // The text before the time is 26 characters long, so the error must give the zero-based
        // start of the whole literal, not the character at fault inside it.
        EXPECT_NE(error.message.find("position 26"), std::string::npos)
            << text << ": " << error.message;
    }
    // Refused for being zero, lacking a unit or a number, carrying a sign, fraction or exponent,
    // or using an unknown unit; units are case-sensitive, so 1H fails where 1h passes. The longest
    // one fits int64 as a count of seconds but overflows once multiplied by 10^9.
    const char *const durations[] = {"0s",   "1", "1.5h", "1y", "1H", "-1s", "9223372036854775807s",
                                     "1e3s", "h"};
    for (const char *text : durations) {
        Statement statement;
        vyn::ParseError error;
        std::string query = std::string("SELECT count(*) FROM t GROUP BY ") + text;
        EXPECT_FALSE(vyn::parse_query(query, kNow, statement, error)) << text;
        // The duration starts at offset 32, right after "GROUP BY ".
        EXPECT_NE(error.message.find("position 32"), std::string::npos)
            << text << ": " << error.message;
    }
}

// Gives the error tests their own suite name while taking the fixture's setup from QueryTest.
class QueryErrors : public QueryTest {};

// Syntax errors: an input code whose generic text stays static, while the
// handle's last error says what was expected where.
TEST_F(QueryErrors, SyntaxErrorsNameWhatAndWhere) {
    // The text before the parentheses is 22 characters long, so the table's 22 + 64 points at the
    // 65th one: 64 levels are let through and the next is refused, before the missing closing
    // parentheses can matter.
    const std::string deep = "SELECT * FROM t WHERE " + std::string(200, '(') + "a = 1";
    // A chain of 2001 comparisons without a single parenthesis, which must be refused as well: the
    // limit covers long flat conditions, not just nested ones.
    std::string long_chain = "SELECT * FROM t WHERE a = 1";
    for (int k = 0; k < 2000; ++k) {
        long_chain += " OR a = 1";
    }
    // Positions are zero-based offsets of the token or construct at fault, and equal the text's
    // length when the query ends too early: "SELECT * FROM" gives 13. A repeated column is
    // reported at its second use, a row of the wrong size at its opening parenthesis, and sum(*)
    // at the function name. `says` need only occur somewhere in the message.
    const struct {
        std::string text;
        std::size_t position;
        std::string says;
    } cases[] = {
        {"", 0, "expected SELECT, CREATE, DROP or INSERT at position 0, found the end"},
        {"SELEC * FROM t", 0,
         "expected SELECT, CREATE, DROP or INSERT at position 0, found 'SELEC'"},
        {"SELECT * FORM t", 9, "expected FROM at position 9, found 'FORM'"},
        {"SELECT * FROM", 13, "expected a table name at position 13, found the end of the query"},
        {"SELECT * FROM select", 14, "expected a table name at position 14, found 'select'"},
        {"SELECT * FROM t WHERE", 21, "expected a column name at position 21"},
        {"SELECT * FROM t WHERE x = 1 AND", 31, "expected a column name at position 31"},
        {"SELECT * FROM t WHERE x = NULL", 26, "NULL cannot be compared"},
        {"SELECT * FROM t WHERE x # 1", 24, "unexpected character '#' at position 24"},
        {"SELECT * FROM t WHERE x 1", 24, "expected a comparison"},
        {"SELECT * FROM t WHERE x = x'abc'", 26, "hexadecimal digits in the blob starting at"},
        {"SELECT * FROM t WHERE x = 99999999999999999999", 26, "integer out of range at"},
        {"SELECT * FROM t WHERE x = 1e999", 26, "number out of range at"},
        {"SELECT * FROM t IN RANGE (2026-13-01, +1h)", 26, "invalid date in the time starting at"},
        {"SELECT * FROM t IN RANGE (2026-01-01T10:00:00, +1h)", 26, "expected 'Z'"},
        {"SELECT * FROM t IN RANGE (2026-01-01, 1h)", 38, "expected a time"},
        {"SELECT * FROM t IN RANGE 2026-01-01", 25, "expected '('"},
        {"SELECT * FROM t LIMIT -1", 22, "expected a count of rows"},
        {"SELECT * FROM t LIMIT 1 OFFSET", 30, "expected a count of rows"},
        {"SELECT * FROM t GROUP BY 5x", 25, "expected a duration"},
        {"SELECT * FROM t ORDER BY x", 25, "expected $timestamp at position 25"},
        {"SELECT 'abc FROM t", 7, "unterminated string starting at position 7"},
        {"SELECT \"abc FROM t", 7, "unterminated quoted name starting at position 7"},
        {"SELECT foo(x) FROM t", 7, "expected a column or one of count"},
        {"SELECT sum(*) FROM t", 7, "only count takes *"},
        {"SELECT count(a FROM t", 15, "expected ')' at position 15"},
        {"SELECT a AS FROM t", 12, "expected a result column name at position 12"},
        {"SELECT * FROM t; x", 17, "expected the end of the query at position 17"},
        {"SELECT * FROM t x", 16, "expected the end of the query at position 16"},
        {"CREATE TABLE t (a FLOAT)", 18, "expected a column type"},
        {"CREATE TABLE t ()", 16, "expected a column name at position 16"},
        {"CREATE TABLE t (a DOUBLE, a INT64)", 26, "column 'a' is named twice"},
        {"CREATE TABLE t (\"$a\" DOUBLE)", 16, "not start with '$'"},
        {"CREATE t (a DOUBLE)", 7, "expected TABLE at position 7"},
        {"DROP t", 5, "expected TABLE at position 5"},
        {"INSERT INTO t ($timestamp, a) VALUES (now)", 37, "the row has 1 values for 2 columns"},
        {"INSERT INTO t ($timestamp) VALUES now", 34, "expected '(' at position 34"},
        {"INSERT INTO t ($timestamp) VALUES (abc)", 35, "expected a value at position 35"},
        {deep, 22 + 64, "nests too deeply"},
        {long_chain, 0, "nests too deeply or is too long"},
    };
    for (const auto &c : cases) {
        // Cuts the label to 60 characters, since the chained query runs to about 18000.
        SCOPED_TRACE(c.text.substr(0, 60));
        // Starts as a non-null pointer, its own address, so the null check below proves that a
        // failed vyn_query cleared it. It must not be dereferenced.
        vyn_query_result_t *result = reinterpret_cast<vyn_query_result_t *>(&result);
        EXPECT_EQ(vyn_query(handle, c.text.c_str(), &result), VYN_INVALID_QUERY);
        EXPECT_EQ(result, nullptr);
        std::string text = vyn_testing::last_error(handle);
        // rfind with start 0 can match only at the beginning, so this requires the detailed
        // message to open with the generic text.
        EXPECT_EQ(text.rfind(vyn_error(VYN_INVALID_QUERY), 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // Zero in the table means the position is not checked separately, except for the empty
        // query, where zero is the real offset. The chained query relies on this.
        if (c.position != 0 || c.text.empty()) {
            EXPECT_NE(text.find("position " + std::to_string(c.position)), std::string::npos)
                << text;
        }
    }
    // Runs after all the failing queries, to show that their details did not change the generic
    // text.
    EXPECT_STREQ(vyn_error(VYN_INVALID_QUERY), "The query is invalid.");
}

// Every prefix of valid statements, each in a buffer of exactly its size:
// refused or accepted, never read beyond.
TEST(QueryParser, PrefixesNeverReadPastTheText) {
    const char *const texts[] = {
        "SELECT $timestamp, count(a) AS n FROM t, \"u\" IN RANGE (2026-12-22T10:15:30.5Z, +1h) "
        "WHERE (a >= -1.5e3 OR b = 'x''y') AND NOT c IS NULL GROUP BY 10min ORDER BY "
        "$timestamp DESC LIMIT 5 OFFSET 2;",
        "INSERT INTO t ($timestamp, a, b) VALUES (2026-12-22, 1, x'00ff'), (now, NULL, 'z')",
        "CREATE TABLE t (a DOUBLE, b INT64, c BLOB, d STRING, e TIMESTAMP)",
    };
    for (const char *text : texts) {
        const std::size_t length = std::strlen(text);
        // The bound is inclusive, so both the empty text and the complete statement are tried.
        // Some shorter prefixes are valid queries themselves, for example one that stops right
        // after the table name.
        for (std::size_t n = 0; n <= length; ++n) {
            // A heap block of exactly n bytes, with no terminator, puts any read past the view
            // outside the allocation, where a memory checker such as AddressSanitizer can report
            // it. The empty prefix gets one byte, but its view still has length zero.
            std::unique_ptr<char[]> exact(new char[n == 0 ? 1 : n]);
            std::memcpy(exact.get(), text, n);
            Statement statement;
            vyn::ParseError error;
            bool ok = vyn::parse_query(std::string_view(exact.get(), n), kNow, statement, error);
            // No prefix has a fixed verdict here. What must hold for each is that the return value
            // and the error code agree, and that a refusal comes with a message. Statement and
            // error are new in each round, so nothing carries over from the previous prefix.
            EXPECT_EQ(ok, error.code == VYN_SUCCESS) << n;
            EXPECT_TRUE(ok || !error.message.empty()) << n;
        }
    }
}

} // namespace
