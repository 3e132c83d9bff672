// Pushes of a batch table: its rows inserted now, or queued for the worker.
#include "batch_table.h"
#include "push_worker.h"

#include <mutex>

using namespace vyn;

vyn_error_t vyn_ts_batch_push(vyn_batch_table_t table) {
    return api_call(
        "vyn_ts_batch_push", nullptr, [&] { return Args{arg_pointer("table", table)}; },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_table(call, table)) {
                return refused;
            }
            // After the table's asynchronous pushes, in their order; the
            // first of them that failed is this call's failure, and these
            // rows stay collected.
            if (!on_push_worker()) {
                std::unique_lock<std::mutex> lock(table->pending->mutex);
                table->pending->done.wait(lock, [&] { return table->pending->count == 0; });
            }
            if (vyn_error_t failed = take_async_failure(*table->pending, call.detail)) {
                return blame(call, *table, failed);
            }
            vyn_error_t code = table->engine->insert_series_rows(table->columns, table->tables,
                                                                 table->rows, call.detail);
            if (code != VYN_SUCCESS) {
                return blame(call, *table, code);
            }
            table->rows = empty_rows_of(table->columns);
            table->row_open = false;
            return VYN_SUCCESS;
        });
}

vyn_error_t vyn_ts_batch_push_async(vyn_batch_table_t table) {
    return api_call(
        "vyn_ts_batch_push_async", nullptr, [&] { return Args{arg_pointer("table", table)}; },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_table(call, table)) {
                return refused;
            }
            // A failure of an earlier one is this call's, and these rows
            // stay collected.
            if (vyn_error_t failed = take_async_failure(*table->pending, call.detail)) {
                return blame(call, *table, failed);
            }
            if (table->rows.times.empty()) {
                table->row_open = false;
                return VYN_SUCCESS;
            }
            PushJob job{table->engine, table->columns, table->tables, std::move(table->rows),
                        table->pending};
            table->rows = empty_rows_of(table->columns);
            table->row_open = false;
            {
                std::lock_guard<std::mutex> lock(table->pending->mutex);
                ++table->pending->count;
            }
            try {
                submit_push(std::move(job));
            } catch (...) {
                // Not queued: the release of the table must not wait for it.
                std::lock_guard<std::mutex> lock(table->pending->mutex);
                --table->pending->count;
                throw;
            }
            return VYN_SUCCESS;
        });
}
