/*
 * Puts concurrent load on one table through a single shared handle and checks what readers see
 * meanwhile and what remains afterwards. Even-numbered writers send INSERT texts, odd-numbered
 * ones fill a batch table and alternate between two kinds of push. Readers loop until the writers'
 * countdown reaches zero, and the threads report through atomic counters that the main thread
 * examines after joining them. Only then are the totals per writer and the order of the whole
 * table checked.
 */
#include "test_query_support.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using query_testing::epoch;
using query_testing::QueryTest;

class TimeSeriesThreads : public QueryTest {};

// Writers insert through queries and batch tables while readers select from
// the same table: every read sees whole statements, and at the end every
// row is there once.
TEST_F(TimeSeriesThreads, ReadersAndWritersOnOneTable) {
    constexpr int kWriters = 4;
    constexpr int kStatements = 60;
    constexpr int kRowsPerStatement = 5;
    run("CREATE TABLE shared (w INT64, n INT64)");
    const int64_t base = epoch(2026, 12, 22);
    std::atomic<int> writers_left{kWriters};
    // Also counts failed inserts, pushes and batch table setups, so zero at the end means that no
    // checked call in any thread failed.
    std::atomic<int> bad_reads{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // The writer number is captured by value because the loop variable changes while the
        // thread runs. Everything else is shared by reference and stays alive until the joins
        // below.
        threads.emplace_back([&, w] {
            vyn_batch_table_t table = nullptr;
            const vyn_ts_column_t columns[] = {{"shared", "w", 0}, {"shared", "n", 0}};
            if (w % 2 == 1 && vyn_ts_batch_table_init(handle, columns, 2, &table) != VYN_SUCCESS) {
                bad_reads++;
            }
            for (int s = 0; s < kStatements; ++s) {
                if (table != nullptr) {
                    for (int r = 0; r < kRowsPerStatement; ++r) {
                        // Times wrap within 50 seconds, so they arrive out of order and repeat: s
                        // = 7, r = 1 gives 50 % 50 = 0, the same as s = 0, r = 0. The writer
                        // number as nanoseconds keeps the times of different writers apart.
                        const vyn_time_t when{base + (s * 7 + r) % 50, w};
                        vyn_ts_batch_start_row(table, &when);
                        vyn_ts_batch_row_set_int64(table, 0, w);
                        // Numbers each writer's rows from 0 to 59 * 5 + 4 = 299 without repeats,
                        // which the final minimum and maximum rely on.
                        vyn_ts_batch_row_set_int64(table, 1, s * kRowsPerStatement + r);
                    }
                    // Even statements use the plain push and odd ones the async push. The last
                    // statement, 59, is async, so the final counts also require its rows to have
                    // reached the table.
                    if ((s % 2 == 0 ? vyn_ts_batch_push(table) : vyn_ts_batch_push_async(table)) !=
                        VYN_SUCCESS) {
                        bad_reads++;
                    }
                    continue;
                }
                std::string text = "INSERT INTO shared ($timestamp, w, n) VALUES ";
                for (int r = 0; r < kRowsPerStatement; ++r) {
                    char when[48];
                    // Spells the same instants as the batch writers use: s = 1, r = 0 and w = 2
                    // give second 07 and fraction .000000002.
                    std::snprintf(when, sizeof when, "2026-12-22T00:00:%02d.%09dZ",
                                  (s * 7 + r) % 50, w);
                    text += (r > 0 ? ", (" : "(") + std::string(when) + ", " + std::to_string(w) +
                            ", " + std::to_string(s * kRowsPerStatement + r) + ")";
                }
                vyn_query_result_t *result = nullptr;
                if (vyn_query(handle, text.c_str(), &result) != VYN_SUCCESS) {
                    bad_reads++;
                }
            }
            if (table != nullptr) {
                vyn_release(handle, table);
            }
            // Counted down only after the last statement and the release of the batch table, so
            // readers overlap with the writer's whole work.
            writers_left--;
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            do { // at least once, however fast the writers are
                vyn_query_result_t *result = nullptr;
                if (vyn_query(handle,
                              "SELECT count(*), count(n) FROM shared WHERE w >= 0 GROUP BY 1d",
                              &result) != VYN_SUCCESS) {
                    bad_reads++;
                    // In a do-while loop this jumps to the condition, so a failed read still ends
                    // once the writers are done.
                    continue;
                }
                // All times lie in the first minute of one day, so grouping by 1d puts the whole
                // table in one row. The counts are read only when that row is there.
                if (result->row_count == 1) {
                    uint64_t rows = result->rows[0][0].value.count;
                    // A statement seen in part would break the multiple of 5, as 7 % 5 = 2 would.
                    // Every row sets n, so count(n) has to equal count(*).
                    if (rows % kRowsPerStatement != 0 || rows != result->rows[0][1].value.count) {
                        bad_reads++;
                    }
                }
                reads++;
                vyn_release(handle, result);
            } while (writers_left.load() > 0);
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_GT(reads.load(), 0);
    for (int w = 0; w < kWriters; ++w) {
        query_testing::Result result =
            select("SELECT count(*), min(n), max(n) FROM shared WHERE w = " + std::to_string(w));
        // Each writer leaves 60 * 5 = 300 rows with n from 0 to 299; lost or doubled rows would
        // change the count.
        EXPECT_EQ(result.rows(), (std::vector<std::vector<std::string>>{
                                     {"c:" + std::to_string(kStatements * kRowsPerStatement), "i:0",
                                      "i:" + std::to_string(kStatements * kRowsPerStatement - 1)}}))
            << w;
    }
    // Every reader of the table saw it sorted: check the final order once.
    query_testing::Result all = select("SELECT $timestamp FROM shared");
    const vyn_query_result_t *r = all.get();
    // Starting at 1 gives each row a predecessor and skips the loop for an empty result. Equal
    // neighbours are accepted because a writer's times repeat.
    for (uint64_t k = 1; k < r->row_count; ++k) {
        const vyn_time_t &a = r->rows[k - 1][0].value.t;
        const vyn_time_t &b = r->rows[k][0].value.t;
        ASSERT_TRUE(a.seconds < b.seconds ||
                    (a.seconds == b.seconds && a.nanoseconds <= b.nanoseconds))
            << k;
    }
}

} // namespace
