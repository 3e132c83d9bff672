// The client's own cost per call, measured without PHP: the PHP figures of
// bench.php minus these are what the binding adds.
#include "vyn_api.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times single gets, updates, batches and a full table query through the C interface, one
// benchmark function for each. main runs setup once, outside timing, to fill the store; the
// benchmarks then share its handle, aliases and content. aliases must not change after that,
// because the batches store pointers into its strings. The handle is closed only after the last
// benchmark has run.
constexpr int kKeys = 1000;
// Must not exceed kKeys: raw_batch takes the alias of record i straight from aliases[i], without
// wrapping.
constexpr int kBatch = 1000;
constexpr int kRows = 100000;
constexpr int kColumns = 5; // $timestamp and four stored columns

vyn_handle_t handle;
std::vector<std::string> aliases;
std::string content(100, 'v');

void fail(const char *what, vyn_error_t code) {
    std::fprintf(stderr, "raw: %s failed: %s\n", what, vyn_error(code));
    std::exit(1);
}

void setup() {
    handle = vyn_open_tcp();
    if (vyn_error_t code = vyn_connect(handle, "vyn+embedded://demo")) {
        fail("connect", code);
    }
    // Leftover entries would upset the exact row count raw_query checks, so everything goes first,
    // with a timeout of 60 seconds.
    vyn_purge_all(handle, 60);
    for (int i = 0; i < kKeys; ++i) {
        aliases.push_back("raw.key." + std::to_string(i));
        vyn_error_t code =
            vyn_blob_update(handle, aliases.back().c_str(), content.data(), content.size(), 0);
        // A new alias answers VYN_CREATED, which is non-zero yet a success, so a plain test for
        // non-zero would stop on the first key.
        if (code != 0 && code != VYN_CREATED) {
            fail("update", code);
        }
    }
    vyn_query_result_t *result = nullptr;
    if (vyn_error_t code =
            vyn_query(handle, "CREATE TABLE rawq (d DOUBLE, i INT64, s STRING, b BLOB)", &result)) {
        fail("create table", code);
    }
    vyn_release(handle, result);
    // The position in this array is the index the row setters use below: 0 is d, 3 is b.
    // $timestamp is not listed, as vyn_ts_batch_start_row supplies it.
    const vyn_ts_column_t columns[] = {
        {"rawq", "d", 0}, {"rawq", "i", 0}, {"rawq", "s", 0}, {"rawq", "b", 0}};
    vyn_batch_table_t table = nullptr;
    if (vyn_error_t code = vyn_ts_batch_table_init(handle, columns, 4, &table)) {
        fail("batch table", code);
    }
    for (int r = 0; r < kRows; ++r) {
        // One row per second: r = 3 gives 1700000003 with d = 1.5 and i = 3.
        vyn_time_t t{1700000000 + r, 0};
        vyn_ts_batch_start_row(table, &t);
        vyn_ts_batch_row_set_double(table, 0, r * 0.5);
        vyn_ts_batch_row_set_int64(table, 1, r);
        vyn_ts_batch_row_set_string(table, 2, "abcdefghij", 10);
        vyn_ts_batch_row_set_blob(table, 3, "0123456789abcdef", 16);
    }
    if (vyn_error_t code = vyn_ts_batch_push(table)) {
        fail("push", code);
    }
    vyn_release(handle, table);
}

void raw_get(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        const void *bytes = nullptr;
        uint64_t length = 0;
        vyn_blob_get(handle, aliases[i].c_str(), &bytes, &length);
        benchmark::DoNotOptimize(bytes);
        // Inside the timed loop on purpose of the measure: a get costs its release too, and
        // unreleased buffers would pile up until vyn_close.
        vyn_release(handle, bytes);
        i = (i + 1) % kKeys;
    }
}

// Setup has created every alias, so these updates replace content of the same size and do not
// create entries.
void raw_update(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vyn_blob_update(handle, aliases[i].c_str(), content.data(), content.size(), 0));
        i = (i + 1) % kKeys;
    }
}

// Not a client call: every write reads the wall clock once, for the
// modification time, and this is what that read costs here.
void raw_clock(benchmark::State &state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::chrono::system_clock::now());
    }
}

void raw_batch(benchmark::State &state, int kind) {
    std::vector<vyn_operation_t> ops(kBatch);
    for (auto _ : state) {
        // Zeroes the records, so it must come before the fields are filled, and its cost is part
        // of each timed iteration.
        vyn_init_operations(ops.data(), ops.size());
        for (int i = 0; i < kBatch; ++i) {
            ops[i].kind = kind;
            ops[i].alias = aliases[i].c_str();
            if (kind == VYN_OP_BLOB_UPDATE) {
                ops[i].op.write.content_bytes = content.data();
                ops[i].op.write.content_length = content.size();
            }
        }
        benchmark::DoNotOptimize(vyn_run_batch(handle, ops.data(), ops.size()));
        for (int i = 0; i < kBatch; ++i) {
            // In an update record this field shares offset 24 with write.content_bytes, so the
            // loop then reads the content pointer set above.
            benchmark::DoNotOptimize(ops[i].op.read.returned_bytes);
        }
        // Gives back the contents attached to the array; the records stay in ops for the next
        // iteration.
        vyn_release(handle, ops.data());
    }
    // Counts operations, not batches: 10 iterations report 10000 items.
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void raw_batch_get(benchmark::State &state) {
    raw_batch(state, VYN_OP_BLOB_GET);
}

void raw_batch_update(benchmark::State &state) {
    raw_batch(state, VYN_OP_BLOB_UPDATE);
}

void raw_query(benchmark::State &state) {
    for (auto _ : state) {
        vyn_query_result_t *result = nullptr;
        vyn_query(handle, "SELECT $timestamp, d, i, s, b FROM rawq", &result);
        if (result == nullptr || result->row_count != kRows) {
            state.SkipWithError("query");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        vyn_release(handle, result);
    }
    // Items are single values: one query counts 100000 * 5 = 500000.
    state.SetItemsProcessed(state.iterations() * int64_t(kRows) * kColumns);
}

} // namespace

BENCHMARK(raw_get);
BENCHMARK(raw_update);
BENCHMARK(raw_clock);
BENCHMARK(raw_batch_get);
BENCHMARK(raw_batch_update);
BENCHMARK(raw_query)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv) {
    // Takes the benchmark library's own flags out of argv before anything else runs.
    benchmark::Initialize(&argc, argv);
    setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vyn_close(handle);
    return 0;
}
