// Time-series tables on Redis: the blocks of a chunk (SeriesBlocks, no
// server), and the keys a table has (RedisSeries, on VYN_TEST_URI only).
#include "entry_support.h"
#include "redis_series.h"
#include "redis_topology.h"
#include "test_query_support.h"

#include <hiredis/hiredis.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using query_testing::epoch;
using query_testing::QueryTest;
using query_testing::Result;
using Texts = std::vector<std::string>;

vyn::Rows sample_rows() {
    vyn::Rows rows;
    for (int32_t type : vyn::kColumnTypes) {
        rows.columns.emplace_back(type);
    }
    for (int r = 0; r < 5; ++r) {
        rows.times.push_back(vyn::Time{-3 + r * 1000000007LL, r * 199999999LL});
        for (vyn::Cells &cells : rows.columns) {
            if ((r + cells.type) % 3 == 0) {
                cells.push_absent();
                continue;
            }
            cells.present.push_back(1);
            cells.d.push_back(r == 4 ? std::nan("") : r * -1.25);
            cells.i.push_back(r == 3 ? INT64_MIN : r * 1000000000000LL);
            cells.t.push_back(vyn::Time{r - 100, 999999999});
            cells.bytes.push_back(std::string(static_cast<std::size_t>(r), static_cast<char>(r)));
        }
    }
    return rows;
}

// Each present cell as text, absent ones as "-", row by row.
Texts cells_text(const vyn::Rows &rows) {
    Texts out;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line =
            std::to_string(rows.times[r].seconds) + "." + std::to_string(rows.times[r].nanoseconds);
        for (const vyn::Cells &cells : rows.columns) {
            line += " ";
            if (cells.present[r] == 0) {
                line += "-";
                continue;
            }
            switch (cells.type) {
            case VYN_POINT_DOUBLE:
                line += std::isnan(cells.d[r]) ? "nan" : std::to_string(cells.d[r]);
                break;
            case VYN_POINT_INT64:
                line += std::to_string(cells.i[r]);
                break;
            case VYN_POINT_TIMESTAMP:
                line += std::to_string(cells.t[r].seconds) + "." +
                        std::to_string(cells.t[r].nanoseconds);
                break;
            default:
                line += "[" + std::string(cells.bytes[r]) + "]";
                break;
            }
        }
        out.push_back(line);
    }
    return out;
}

vyn::Rows shaped_like(const vyn::Rows &rows) {
    vyn::Rows out;
    for (const vyn::Cells &cells : rows.columns) {
        out.columns.emplace_back(cells.type);
    }
    return out;
}

// Blocks appended one after another read back as their rows in order; a
// chunk cut anywhere but between blocks, or with a block's length or row
// count wrong, is no chunk.
TEST(SeriesBlocks, AppendedBlocksReadBackWholeAndCutOnesAreRefused) {
    const vyn::Rows rows = sample_rows();
    const std::string chunk = vyn::encode_block(rows, {3, 0}) + vyn::encode_block(rows, {}) +
                              vyn::encode_block(rows, {1, 2, 4});
    vyn::Rows back = shaped_like(rows);
    ASSERT_TRUE(vyn::decode_blocks(chunk, back));
    Texts expected = cells_text(rows);
    EXPECT_EQ(cells_text(back),
              (Texts{expected[3], expected[0], expected[1], expected[2], expected[4]}));

    const std::size_t first = vyn::encode_block(rows, {3, 0}).size();
    const std::size_t second = first + vyn::encode_block(rows, {}).size();
    for (std::size_t cut = 1; cut < chunk.size(); ++cut) {
        vyn::Rows part = shaped_like(rows);
        EXPECT_EQ(vyn::decode_blocks(std::string_view(chunk).substr(0, cut), part),
                  cut == first || cut == second)
            << "cut at " << cut;
    }
    for (std::size_t at : {std::size_t(0), std::size_t(4)}) { // the length, the row count
        std::string bad = chunk;
        bad[at] = static_cast<char>(bad[at] + 1);
        vyn::Rows part = shaped_like(rows);
        EXPECT_FALSE(vyn::decode_blocks(bad, part)) << "byte " << at;
    }
}

class RedisSeries : public QueryTest {
  protected:
    void SetUp() override {
        QueryTest::SetUp();
        ASSERT_FALSE(vyn_testing::networked_uri().empty()) << "RedisSeries runs with VYN_TEST_URI";
    }

    std::string insert_per_bucket(const std::string &table, int buckets, int64_t seconds_apart) {
        std::string text = "INSERT INTO " + table + " ($timestamp, v) VALUES ";
        for (int b = 0; b < buckets; ++b) {
            text += (b == 0 ? "(" : ", (") + literal(kBase + b * seconds_apart) + ", " +
                    std::to_string(b) + ")";
        }
        return text;
    }

    static std::string literal(int64_t seconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm parts{};
        gmtime_r(&t, &parts);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
        return buffer;
    }

    const int64_t kBase = epoch(2026, 12, 22, 10);
};

// The columns and bucket length in the entry hash, the buckets in an
// index beside it, one chunk key per bucket with buckets over many slots;
// DROP TABLE leaves none of them, and no key of another table goes.
TEST_F(RedisSeries, KeysOfATableAndDropRemovesEveryOne) {
    run("CREATE TABLE t (v INT64) BUCKET 10s");
    run("CREATE TABLE t2 (v INT64)");
    run(insert_per_bucket("t", 20, 10));
    run(insert_per_bucket("t2", 3, 3600));
    vyn::Reply fields =
        vyn_testing::networked_command(handle, "vyn:e:{t}", {"HMGET", "vyn:e:{t}", "t", "w"});
    ASSERT_TRUE(fields);
    EXPECT_EQ(vyn::reply_text(fields->element[0]), "6");
    EXPECT_EQ(vyn::reply_text(fields->element[1]), "10000000000");
    vyn::Reply index = vyn_testing::networked_command(handle, "vyn:i:{t}", {"HLEN", "vyn:i:{t}"});
    EXPECT_EQ(index->integer, 20);
    Texts chunks = vyn_testing::networked_keys(handle, "vyn:c:{t#*");
    EXPECT_EQ(chunks.size(), 20u);
    std::set<int> slots;
    for (const std::string &key : chunks) {
        slots.insert(vyn::key_slot(key));
    }
    EXPECT_GE(slots.size(), 15u);
    EXPECT_EQ(vyn_testing::networked_keys(handle, "vyn:c:{t2#*").size(), 3u);
    EXPECT_EQ(select("SELECT count(*), sum(v) FROM t").rows(),
              (std::vector<Texts>{{"c:20", "i:190"}}));

    run("DROP TABLE t");
    EXPECT_EQ(vyn_testing::networked_keys(handle, "*{t}*").size(), 0u);
    EXPECT_EQ(vyn_testing::networked_keys(handle, "*{t#*"), Texts{});
    EXPECT_EQ(vyn_testing::networked_keys(handle, "vyn:c:{t2#*").size(), 3u);
    // A table made again under the name starts empty.
    run("CREATE TABLE t (v INT64) BUCKET 10s");
    EXPECT_EQ(select("SELECT count(*) FROM t").rows(), (std::vector<Texts>{{"c:0"}}));
}

// A range that cuts through a bucket reads the blocks its directory places
// in the range and no other; a block the directory lacks (its last step
// failed, or a client without directories pushed it) is read all the same.
TEST_F(RedisSeries, RangesInABucketReadTheBlocksTheyMeet) {
    run("CREATE TABLE b (v INT64) BUCKET 1d");
    vyn_testing::Handle writer;
    ASSERT_EQ(vyn_connect(writer, vyn_testing::networked_uri().c_str()), VYN_SUCCESS);
    const vyn_ts_column_t columns[] = {{"b", "v", 0}};
    vyn_batch_table_t table = nullptr;
    ASSERT_EQ(vyn_ts_batch_table_init(writer, columns, 1, &table), VYN_SUCCESS);
    for (int64_t r = 0; r < 10000; ++r) { // a row a second: blocks of rows 0, 4096 and 8192 on
        const vyn_time_t when{kBase + r, 0};
        ASSERT_EQ(vyn_ts_batch_start_row(table, &when), VYN_SUCCESS);
        ASSERT_EQ(vyn_ts_batch_row_set_int64(table, 0, r), VYN_SUCCESS);
    }
    ASSERT_EQ(vyn_ts_batch_push(table), VYN_SUCCESS);
    vyn_release(writer, table);
    Texts chunks = vyn_testing::networked_keys(handle, "vyn:c:{b#*");
    ASSERT_EQ(chunks.size(), 1u);
    const std::string chunk = chunks[0];
    const std::string directory = "vyn:d:" + chunk.substr(6);
    vyn::Reply length = vyn_testing::networked_command(handle, chunk, {"LLEN", chunk});
    ASSERT_TRUE(length);
    EXPECT_EQ(length->integer, 3);
    auto sum_of = [&](int64_t from, int64_t to) {
        return query("SELECT count(*), sum(v) FROM b IN RANGE (" + literal(kBase + from) + ", " +
                     literal(kBase + to) + ")");
    };
    auto expect_sum = [&](int64_t from, int64_t to) {
        EXPECT_EQ(select("SELECT count(*), sum(v) FROM b IN RANGE (" + literal(kBase + from) +
                         ", " + literal(kBase + to) + ")")
                      .rows(),
                  (std::vector<Texts>{{"c:" + std::to_string(to - from),
                                       "i:" + std::to_string((from + to - 1) * (to - from) / 2)}}))
            << from << " to " << to;
    };
    expect_sum(5000, 5010);
    expect_sum(4000, 8200); // all three blocks
    // The middle block spoilt: ranges in the others never read it.
    ASSERT_TRUE(vyn_testing::networked_command(handle, chunk, {"LSET", chunk, "1", "xyz"}));
    expect_sum(10, 4096);
    expect_sum(8192, 9000);
    EXPECT_EQ(sum_of(4000, 4100), VYN_PROTOCOL_ERROR);
    // Without the directory every block is read, the spoilt one too.
    ASSERT_TRUE(vyn_testing::networked_command(handle, directory, {"DEL", directory}));
    EXPECT_EQ(sum_of(8192, 9000), VYN_PROTOCOL_ERROR);
}

// SELECT reads the buckets its range touches and no other: a chunk made
// unreadable outside the range does not matter to it, and a query that
// reaches it fails, naming the key, instead of giving wrong rows.
TEST_F(RedisSeries, RangesReadOnlyTheirBuckets) {
    run("CREATE TABLE r (v INT64) BUCKET 1min");
    run(insert_per_bucket("r", 10, 60));
    Texts chunks = vyn_testing::networked_keys(handle, "vyn:c:{r#*");
    ASSERT_EQ(chunks.size(), 10u);
    std::string last;
    for (const std::string &key : chunks) {
        last = std::max(last, key); // bucket numbers have equal lengths here
    }
    ASSERT_TRUE(vyn_testing::networked_command(handle, last, {"RPUSH", last, "xyz"}));
    // Rows, and aggregates computed on the nodes; in whole buckets, and
    // cutting through one (whose node sends only the rows in range).
    for (const char *selection : {"count(*), sum(v)", "v"}) {
        for (int64_t end : {9 * 60, 8 * 60 + 30}) {
            Result result;
            EXPECT_EQ(query(std::string("SELECT ") + selection + " FROM r IN RANGE (" +
                                literal(kBase) + ", " + literal(kBase + end) + ")",
                            &result),
                      VYN_SUCCESS)
                << vyn_testing::last_error(handle);
            EXPECT_EQ(result.rows().size(), std::string(selection) == "v" ? 9u : 1u);
        }
        EXPECT_EQ(query(std::string("SELECT ") + selection + " FROM r"), VYN_PROTOCOL_ERROR);
        std::string error = vyn_testing::last_error(handle);
        EXPECT_NE(error.find(last), std::string::npos) << error;
        EXPECT_EQ(query(std::string("SELECT ") + selection + " FROM r IN RANGE (" + literal(kBase) +
                        ", " + literal(kBase + 9 * 60 + 30) + ")"),
                  VYN_PROTOCOL_ERROR);
    }
    EXPECT_EQ(
        select("SELECT count(*), sum(v) FROM r IN RANGE (" + literal(kBase) + ", +9min)").rows(),
        (std::vector<Texts>{{"c:9", "i:36"}}));
}

// A bucket length is whole seconds.
TEST_F(RedisSeries, BucketLengthsAreWholeSeconds) {
    EXPECT_EQ(query("CREATE TABLE b (v INT64) BUCKET 1500ms"), VYN_INVALID_QUERY);
    EXPECT_NE(vyn_testing::last_error(handle).find("whole seconds"), std::string::npos);
    run("CREATE TABLE b (v INT64) BUCKET 2s");
    run("CREATE TABLE bucket (bucket INT64)"); // still a name
    EXPECT_EQ(select("SELECT * FROM bucket").columns(), (Texts{"$timestamp", "$table", "bucket"}));
}

} // namespace

namespace {

std::string double_text(double value) {
    vyn_point_t point{};
    point.type = VYN_POINT_DOUBLE;
    point.value.d = value;
    return query_testing::point_text(point);
}

// Eight processes push to one table at once, into the same buckets: their
// blocks interleave whole, and every row is there once.
TEST_F(RedisSeries, ProcessesPushingAtOnceLoseNoRow) {
    constexpr int kProcesses = 8;
    constexpr long long kRows = 20000;
    run("CREATE TABLE p (v INT64, w DOUBLE) BUCKET 1min");
    const std::string uri = vyn_testing::networked_uri();
    std::vector<pid_t> children;
    for (int k = 0; k < kProcesses; ++k) {
        const std::string index = std::to_string(k);
        const std::string rows = std::to_string(kRows);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execl(VYN_SERIES_PUSHER, VYN_SERIES_PUSHER, uri.c_str(), "p", index.c_str(),
                  rows.c_str(), "10", static_cast<char *>(nullptr));
            _exit(127);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    // Sums of n*1000000 + r over every process and row, both exact.
    const long long per_index = kRows * (kRows - 1) / 2;
    const long long total =
        1000000LL * kRows * (kProcesses * (kProcesses - 1) / 2) + kProcesses * per_index;
    EXPECT_EQ(
        select("SELECT count(*), count(w), sum(v), sum(w) FROM p").rows(),
        (std::vector<Texts>{
            {"c:" + std::to_string(kProcesses * kRows), "c:" + std::to_string(kProcesses * kRows),
             "i:" + std::to_string(total), double_text(static_cast<double>(total))}}));
    for (int k = 0; k < kProcesses; ++k) {
        const long long low = k * 1000000LL;
        EXPECT_EQ(select("SELECT count(*), min(v), max(v) FROM p WHERE v >= " +
                         std::to_string(low) + " AND v < " + std::to_string(low + 1000000))
                      .rows(),
                  (std::vector<Texts>{{"c:" + std::to_string(kRows), "i:" + std::to_string(low),
                                       "i:" + std::to_string(low + kRows - 1)}}))
            << "pusher " << k;
    }
    // Ranges that cut through buckets read the blocks the directories place
    // in them, noted by every pusher at once: rows 1300 to 10299 of each.
    const long long in_cut = 9000 * 1000000LL * (kProcesses * (kProcesses - 1) / 2) +
                             kProcesses * (1300LL + 10299LL) * 9000 / 2;
    EXPECT_EQ(select("SELECT count(*), sum(v) FROM p IN RANGE (" + literal(kBase + 130) + ", " +
                     literal(kBase + 1030) + ")")
                  .rows(),
              (std::vector<Texts>{
                  {"c:" + std::to_string(kProcesses * 9000), "i:" + std::to_string(in_cut)}}));
    // A block torn by another's would pair cells of different rows.
    query_testing::Result cells = select("SELECT v, w FROM p");
    ASSERT_FALSE(cells.null());
    uint64_t torn = 0;
    for (uint64_t r = 0; r < cells.get()->row_count; ++r) {
        const vyn_point_t *row = cells.get()->rows[r];
        torn += static_cast<double>(row[0].value.i) != row[1].value.d;
    }
    EXPECT_EQ(torn, 0u);
}

} // namespace

namespace {

// A query that would read more bytes of chunks than the limit fails
// before it reads any, and says how much.
TEST_F(RedisSeries, ReadsBeyondTheLimitAreRefused) {
    run("CREATE TABLE l (v INT64) BUCKET 1min");
    run(insert_per_bucket("l", 10, 60));
    struct Limit {
        Limit() { vyn::set_chunk_read_limit(100); }
        ~Limit() { vyn::set_chunk_read_limit(0); }
    } limit;
    // A block of one row of one INT64 is 8 + 12 + 1 + 8 bytes.
    EXPECT_EQ(select("SELECT v FROM l IN RANGE (" + literal(kBase) + ", +3min)").rows().size(), 3u);
    EXPECT_EQ(query("SELECT v FROM l IN RANGE (" + literal(kBase) + ", +4min)"), VYN_OUT_OF_BOUNDS);
    std::string error = vyn_testing::last_error(handle);
    EXPECT_NE(error.find("would read 116 bytes of rows, more than 100"), std::string::npos)
        << error;
    // Aggregates computed on the nodes read none here.
    EXPECT_EQ(select("SELECT count(*) FROM l").rows(), (std::vector<Texts>{{"c:10"}}));
}

} // namespace

namespace {

// What the nodes compute (counts and sums added up as stored, row by row
// where a block's times go back or a min, max, first or last is asked for;
// the rows in range where a range cuts a bucket) gives what the embedded
// engine gives over the same rows, scanned counts included.
TEST_F(RedisSeries, AggregatesOnTheNodesMatchTheEmbeddedEngine) {
    vyn_testing::Handle embedded;
    ASSERT_EQ(vyn_connect(embedded, vyn_testing::unique_uri("same").c_str()), VYN_SUCCESS);
    std::vector<std::string> statements = {
        "CREATE TABLE x (s STRING, d DOUBLE, i INT64, t TIMESTAMP) BUCKET 10min",
        "CREATE TABLE y (d DOUBLE) BUCKET 1h"};
    std::string insert = "INSERT INTO x ($timestamp, s, d, i, t) VALUES ";
    for (int r = 0; r < 90; ++r) {
        auto maybe = [&](int every, const std::string &value) {
            return r % every == 0 ? std::string("NULL") : value;
        };
        insert += std::string(r == 0 ? "(" : ", (") + literal(kBase + r * 60 - 1800) + ", " +
                  maybe(4, "'" + std::string(static_cast<std::size_t>(r % 7), 'a' + r % 5) + "'") +
                  ", " + maybe(3, std::to_string(r % 11) + ".5") + ", " +
                  maybe(5, std::to_string((r % 13) * 1000000007LL - 6000000000LL)) + ", " +
                  maybe(6, literal(kBase - r * 7)) + ")";
    }
    statements.push_back(insert);
    // A block whose times go back: its node reads it row by row.
    statements.push_back("INSERT INTO x ($timestamp, s, d) VALUES (" + literal(kBase + 10) +
                         ", 'late', 1.5), (" + literal(kBase - 500) + ", 'early', 2.5)");
    statements.push_back("INSERT INTO y ($timestamp, d) VALUES (" + literal(kBase) + ", 2.25), (" +
                         literal(kBase + 4000) + ", -1)");
    // One block in time order, three rows at each time: its node bisects
    // it, and a range's ends fall on shared times, between them, and
    // before and after every row.
    statements.push_back("CREATE TABLE z (d DOUBLE) BUCKET 1h");
    std::string triples = "INSERT INTO z ($timestamp, d) VALUES ";
    for (int r = 0; r < 60; ++r) {
        triples += std::string(r == 0 ? "(" : ", (") + literal(kBase + r / 3 * 10) + ", " +
                   std::to_string(r) + ".25)";
    }
    statements.push_back(triples);
    for (const std::string &statement : statements) {
        run(statement);
        vyn_query_result_t *none = nullptr;
        ASSERT_EQ(vyn_query(embedded, statement.c_str(), &none), VYN_SUCCESS);
    }
    const std::string range =
        " IN RANGE (" + literal(kBase - 1000) + ", " + literal(kBase + 2000) + ")";
    const std::string aligned =
        " IN RANGE (" + literal(kBase - 1200) + ", " + literal(kBase + 1800) + ")";
    const std::string sums = "count(*), count(s), count(d), sum(d), avg(d), sum(i), avg(i)";
    const std::string chosen = "min(s), max(s), min(d), max(i), min(t), max(t), first(d), "
                               "last(i), first(s), last(t)";
    std::vector<std::string> queries;
    for (const std::string &query_text : std::vector<std::string>{
             "SELECT " + sums + " FROM x",
             "SELECT " + sums + " FROM x" + range,
             "SELECT " + sums + " FROM x" + aligned,
             "SELECT $timestamp, " + sums + " FROM x GROUP BY 10min",
             "SELECT $timestamp, " + sums + " FROM x GROUP BY 7min",
             "SELECT $timestamp, " + sums + " FROM x" + range + " GROUP BY 1h",
             "SELECT " + chosen + " FROM x",
             "SELECT $timestamp, " + chosen + " FROM x" + range + " GROUP BY 20min",
             "SELECT $table, count(*), count(s), sum(d), max(d) FROM x, y",
             "SELECT $table, $timestamp, count(*), sum(d) FROM x, y GROUP BY 30min ORDER BY "
             "$timestamp DESC LIMIT 5",
             "SELECT count(*), sum(d) FROM y IN RANGE (2000-01-01, 2000-01-02)",
             "SELECT * FROM x" + range,
             "SELECT * FROM x" + aligned + " ORDER BY $timestamp",
         }) {
        queries.push_back(query_text);
    }
    for (const auto &[from, to] : std::vector<std::pair<int64_t, int64_t>>{
             {30, 70}, {35, 65}, {-100, 10}, {-100, 0}, {190, 500}, {200, 500}, {0, 200}}) {
        const std::string in_range =
            " FROM z IN RANGE (" + literal(kBase + from) + ", " + literal(kBase + to) + ")";
        queries.push_back("SELECT count(*), sum(d), min(d), last(d)" + in_range);
        queries.push_back("SELECT $timestamp, count(*), avg(d)" + in_range + " GROUP BY 20s");
        queries.push_back("SELECT d" + in_range);
    }
    for (const std::string &query_text : queries) {
        Result mine = select(query_text);
        vyn_query_result_t *theirs = nullptr;
        ASSERT_EQ(vyn_query(embedded, query_text.c_str(), &theirs), VYN_SUCCESS) << query_text;
        Result reference(embedded, theirs);
        EXPECT_EQ(mine.columns(), reference.columns()) << query_text;
        EXPECT_EQ(mine.rows(), reference.rows()) << query_text;
        EXPECT_EQ(mine.get()->scanned_point_count, reference.get()->scanned_point_count)
            << query_text;
    }
}

} // namespace
