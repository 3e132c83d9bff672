// Throughput of bulk insertion: a batch table against INSERT INTO queries,
// for the same rows. Prints figures; asserts nothing and gates nothing.
#include "vyn_api.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The table's times start at 10:00 and advance one millisecond per row, so the default 1000000
// rows span 1000 seconds and end at 10:16:39.999.
constexpr int64_t kBase = 1797933600; // 2026-12-22T10:00:00Z
// Both halves of the benchmark cut the rows at this size, so one push and one INSERT statement
// carry the same rows.
constexpr int kBatch = 10000;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Ends the whole run with status 1 on the first failure, so no figures are printed after a failed
// push or query.
void check(vyn_error_t code, const char *what) {
    if (code != VYN_SUCCESS) {
        std::fprintf(stderr, "%s failed: %s\n", what, vyn_error(code));
        std::exit(1);
    }
}

// Runs before the clock of each half is started, which keeps connecting and creating the table out
// of the figures.
vyn_handle_t connect(const char *uri) {
    vyn_handle_t handle = vyn_open_tcp();
    check(vyn_connect(handle, uri), "vyn_connect");
    vyn_query_result_t *none = nullptr;
    check(vyn_query(handle, "CREATE TABLE m (d DOUBLE, i INT64, t TIMESTAMP)", &none), "CREATE");
    return handle;
}

uint64_t row_count(vyn_handle_t handle) {
    vyn_query_result_t *result = nullptr;
    check(vyn_query(handle, "SELECT count(*) FROM m", &result), "SELECT");
    // The count is copied out because the result that holds it is released on the next line.
    uint64_t count = result->rows[0][0].value.count;
    vyn_release(handle, result);
    return count;
}

} // namespace

int main(int argc, char **argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;

    vyn_handle_t batch_handle = connect("vyn+embedded://bench-batch");
    // The position in this array is the index the setters take below: 0 is d, 1 is i and 2 is t.
    const vyn_ts_column_t columns[] = {{"m", "d", 0}, {"m", "i", 0}, {"m", "t", 0}};
    vyn_batch_table_t table = nullptr;
    check(vyn_ts_batch_table_init(batch_handle, columns, 3, &table), "init");
    double set_seconds = 0;
    double push_seconds = 0;
    Clock::time_point start = Clock::now();
    for (int first = 0; first < rows; first += kBatch) {
        Clock::time_point fill = Clock::now();
        // The second bound cuts the last batch short: 25000 rows go out as 10000, 10000 and 5000.
        for (int r = first; r < first + kBatch && r < rows; ++r) {
            // Row 1234 falls at kBase + 1 second and 234000000 nanoseconds; the remainder is below
            // 1000, so the nanoseconds stay under one second.
            const vyn_time_t when{kBase + r / 1000, (r % 1000) * 1000000};
            vyn_ts_batch_start_row(table, &when);
            vyn_ts_batch_row_set_double(table, 0, r * 0.5);
            vyn_ts_batch_row_set_int64(table, 1, r);
            vyn_ts_batch_row_set_timestamp(table, 2, &when);
        }
        // One clock reading both ends the filling and starts the push, so no time falls between
        // the two sums.
        Clock::time_point push = Clock::now();
        set_seconds += std::chrono::duration<double>(push - fill).count();
        check(vyn_ts_batch_push(table), "push");
        push_seconds += seconds_since(push);
    }
    double batch_seconds = seconds_since(start);
    vyn_release(batch_handle, table);

    vyn_handle_t insert_handle = connect("vyn+embedded://bench-insert");
    std::string text;
    double build_seconds = 0;
    start = Clock::now();
    for (int first = 0; first < rows; first += kBatch) {
        Clock::time_point build = Clock::now();
        text = "INSERT INTO m ($timestamp, d, i, t) VALUES ";
        char row[160];
        for (int r = first; r < first + kBatch && r < rows; ++r) {
            int64_t s = kBase + r / 1000;
            int64_t ms = r % 1000;
            // The same instant as the batch rows, as a time literal.
            int64_t rest = s % 86400;
            // For r = 1234567, rest is 36000 + 1234 = 37234 and ms is 567, which prints as
            // 10:20:34.567. The literal is written twice, once for $timestamp and once for column
            // t, as the batch rows also hold their own time in t.
            std::snprintf(row, sizeof row,
                          "%s(2026-12-22T%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64
                          "Z, %.1f, %d, 2026-12-22T%02" PRId64 ":%02" PRId64 ":%02" PRId64
                          ".%03" PRId64 "Z)",
                          r == first ? "" : ", ", rest / 3600, rest / 60 % 60, rest % 60, ms,
                          r * 0.5, r, rest / 3600, rest / 60 % 60, rest % 60, ms);
            text += row;
        }
        // This is a share of insert_seconds, not an addition to it: the outer clock keeps running
        // while the text is built.
        build_seconds += seconds_since(build);
        vyn_query_result_t *none = nullptr;
        check(vyn_query(insert_handle, text.c_str(), &none), "INSERT");
    }
    double insert_seconds = seconds_since(start);

    std::printf("rows: %d of 3 columns, in pushes of %d rows\n", rows, kBatch);
    // The divisor is 4 per row because starting a row is timed along with its three setters. The
    // number of pushes is rounded up, so 25000 rows count as 3.
    std::printf("batch table: %.0f rows/s (%.3f s; setters %.1f ns per cell, push %.2f ms per "
                "%d rows)\n",
                rows / batch_seconds, batch_seconds, set_seconds * 1e9 / (rows * 4.0),
                push_seconds * 1e3 / ((rows + kBatch - 1) / kBatch), kBatch);
    std::printf("INSERT INTO:  %.0f rows/s (%.3f s; building the texts %.3f s)\n",
                rows / insert_seconds, insert_seconds, build_seconds);
    // The counts are taken after both timings have ended, and equal numbers show that the two ways
    // stored equally many rows.
    std::printf("rows stored: %" PRIu64 " and %" PRIu64 "\n", row_count(batch_handle),
                row_count(insert_handle));
    vyn_close(batch_handle);
    vyn_close(insert_handle);
    return 0;
}
