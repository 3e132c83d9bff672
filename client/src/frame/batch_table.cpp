// Time-series batch tables: rows collected on the client, inserted into
// their tables by a push, at once or on a background worker.
#include "calls.h"
#include "entry_calls.h"
#include "errors.h"
#include "logging.h"
#include "query_parse.h"
#include "release.h"
#include "engine.h"
#include "timeseries.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

using namespace vyn;

namespace {

// Asynchronous pushes of one table not yet carried out.
struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    uint64_t count = 0;
};

SeriesRows empty_rows_of(const std::vector<SeriesColumn> &columns) {
    SeriesRows rows;
    for (const SeriesColumn &column : columns) {
        rows.cells.emplace_back(column.type);
    }
    return rows;
}

} // namespace

struct vyn_batch_table {
    uint64_t owner = 0;
    vyn_handle_t handle = nullptr; // whose last error reports failures
    std::shared_ptr<Engine> engine;
    std::vector<SeriesColumn> columns;
    std::vector<std::string> tables;
    SeriesRows rows;
    bool row_open = false;
    std::shared_ptr<Pending> pending = std::make_shared<Pending>();

    ~vyn_batch_table();
};

namespace {

// Tables handed out and not released. Never destroyed: a table released
// by the release registry's own destruction at exit still finds it.
struct LiveTables {
    std::mutex mutex;
    std::unordered_set<const vyn_batch_table *> set;
};

LiveTables &live_tables() {
    static LiveTables *instance = new LiveTables;
    return *instance;
}

// Bumped by every release, so a thread's last successful lookup stays
// valid without a lock until some table goes.
std::atomic<uint64_t> table_generation{1};
// One thread-local object: each access to one costs a call.
struct CachedTable {
    const vyn_batch_table *table;
    uint64_t generation;
};
thread_local CachedTable cached_table{nullptr, 0};

bool is_live(const vyn_batch_table *table) {
    if (table == nullptr) {
        return false;
    }
    uint64_t generation = table_generation.load(std::memory_order_acquire);
    CachedTable &cached = cached_table;
    if (table == cached.table && generation == cached.generation) {
        return true;
    }
    LiveTables &live = live_tables();
    std::lock_guard<std::mutex> lock(live.mutex);
    if (live.set.count(table) == 0) {
        return false;
    }
    cached = CachedTable{table, generation};
    return true;
}

// Set on the worker's thread: a table released there (by a log callback)
// cannot wait for the push that thread is carrying out.
thread_local bool on_push_worker = false;

struct PushJob {
    std::shared_ptr<Engine> engine;
    std::vector<SeriesColumn> columns;
    std::vector<std::string> tables;
    SeriesRows rows;
    std::shared_ptr<Pending> pending;
};

void run_job(PushJob &job) {
    std::string detail;
    vyn_error_t code = VYN_INTERNAL_ERROR;
    try {
        code = job.engine->insert_series_rows(job.columns, job.tables, job.rows, detail);
    } catch (const std::bad_alloc &) {
        code = VYN_NO_MEMORY;
    } catch (...) {
    }
    // Reported before the count drops, so a release that waited has seen
    // it; a log callback releasing the table does not wait (see below).
    if (code != VYN_SUCCESS) {
        log(VYN_LOG_ERROR, "vyn_ts_batch_push_async: ", error_text(code),
            detail.empty() ? "" : " (", detail, detail.empty() ? "" : ")");
    }
    {
        std::lock_guard<std::mutex> lock(job.pending->mutex);
        --job.pending->count;
    }
    job.pending->done.notify_all();
}

// One thread carrying out asynchronous pushes in the order they came, so
// the rows of one table arrive as they would with vyn_ts_batch_push. Its
// static destruction at exit finishes the queue and joins the thread.
class PushWorker {
  public:
    PushWorker() : thread_([this] { run(); }) {}
    ~PushWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void submit(PushJob job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!stopping_) {
                jobs_.push_back(std::move(job));
                wake_.notify_one();
                return;
            }
        }
        run_job(job); // the process is ending: no worker to hand it to
    }

  private:
    void run() {
        on_push_worker = true;
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            PushJob job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            run_job(job);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PushJob> jobs_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the rest is made
};

PushWorker &push_worker() {
    // Made first, so they are destroyed after the worker that logs.
    log_callback_count();
    static PushWorker worker;
    return worker;
}

// The table's handle gets the failure as its last error.
vyn_error_t blame(Call &call, const vyn_batch_table &table, vyn_error_t code) {
    if (is_failure(code)) {
        call.session = find_session(table.handle);
    }
    return code;
}

vyn_error_t require_table(Call &call, vyn_batch_table_t table) {
    if (is_live(table)) {
        return VYN_SUCCESS;
    }
    call.detail = table == nullptr ? "the batch table is null" : "not a live batch table";
    return VYN_INVALID_HANDLE;
}

RecordedArg arg_time(const char *name, const vyn_time_t *time) {
    if (time == nullptr) {
        return arg_null(name);
    }
    return arg_list(
        name, Args{arg_int("seconds", time->seconds), arg_int("nanoseconds", time->nanoseconds)});
}

vyn_error_t check_time(Call &call, const vyn_time_t *time, const char *what) {
    if (time == nullptr) {
        call.detail = std::string(what) + " is null";
        return VYN_INVALID_ARGUMENT;
    }
    if (!valid_time(*time)) {
        call.detail = std::string(what) + " has nanoseconds outside [0, 999999999]";
        return VYN_INVALID_ARGUMENT;
    }
    return VYN_SUCCESS;
}

// The cell of the open row at `index`, if the call may set it to `type`.
vyn_error_t cell_for(Call &call, vyn_batch_table &table, uint64_t index, int32_t type,
                     Cells *&cells) {
    if (index >= table.columns.size()) {
        call.detail = "index " + std::to_string(index) + " of " +
                      std::to_string(table.columns.size()) + " columns";
        return VYN_COLUMN_OUT_OF_RANGE;
    }
    if (table.columns[index].type != type) {
        call.detail = "column " + std::to_string(index) + " is " +
                      type_name(table.columns[index].type) + ", not " + type_name(type);
        return VYN_INCOMPATIBLE_TYPE;
    }
    if (!table.row_open) {
        call.detail = "no row was started";
        return VYN_INVALID_STATE;
    }
    cells = &table.rows.cells[index];
    return VYN_SUCCESS;
}

// The cell of the open row at `index` when a setter of `type` may write it
// and nothing is left to report: the path of nearly every setter call.
Cells *settable_cell(vyn_batch_table_t table, uint64_t index, int32_t type) {
    if (!test_control_idle() || !is_live(table) || index >= table->columns.size() ||
        table->columns[index].type != type || !table->row_open) {
        return nullptr;
    }
    return &table->rows.cells[index];
}

// The body of every setter: `set(Cells &)` writes the open row's cell.
// `invalid` is null for a value the setter accepts, or why it refuses it.
template <typename BuildArgs, typename Set>
vyn_error_t set_cell(const char *function, vyn_batch_table_t table, uint64_t index, int32_t type,
                     const char *invalid, BuildArgs &&build_args, Set &&set) {
    if (invalid == nullptr) {
        if (Cells *cells = settable_cell(table, index, type)) {
            try {
                set(*cells);
                cells->present.back() = 1;
                return VYN_SUCCESS;
            } catch (...) {
                // Out of memory: the full path below tries again and reports.
            }
        }
    }
    return api_call(function, nullptr, build_args, [&](Call &call) -> vyn_error_t {
        if (vyn_error_t refused = require_table(call, table)) {
            return refused;
        }
        Cells *cells = nullptr;
        if (vyn_error_t refused = cell_for(call, *table, index, type, cells)) {
            return blame(call, *table, refused);
        }
        if (invalid != nullptr) {
            call.detail = invalid;
            return blame(call, *table, VYN_INVALID_ARGUMENT);
        }
        set(*cells);
        cells->present.back() = 1;
        return VYN_SUCCESS;
    });
}

template <typename BuildArgs>
vyn_error_t set_bytes(const char *function, vyn_batch_table_t table, uint64_t index, int32_t type,
                      const void *content, uint64_t length, BuildArgs &&build_args) {
    const char *invalid =
        content == nullptr && length != 0 ? "content is null with a non-zero length" : nullptr;
    return set_cell(function, table, index, type, invalid, build_args, [&](Cells &cells) {
        cells.bytes.set_back(content == nullptr
                                 ? std::string_view()
                                 : std::string_view(static_cast<const char *>(content), length));
    });
}

} // namespace

vyn_batch_table::~vyn_batch_table() {
    {
        LiveTables &live = live_tables();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.set.erase(this);
        table_generation.fetch_add(1, std::memory_order_release);
    }
    if (on_push_worker) {
        return; // its queued pushes hold what they need, not the table
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->done.wait(lock, [&] { return pending->count == 0; });
}

vyn_error_t vyn_ts_batch_table_init(vyn_handle_t handle, const vyn_ts_column_t *columns,
                                    uint64_t column_count, vyn_batch_table_t *table) {
    return api_call(
        "vyn_ts_batch_table_init", handle,
        [&] {
            RecordedArg listed = arg_null("columns");
            if (columns != nullptr) {
                Args items;
                for (uint64_t k = 0; k < column_count; ++k) {
                    items.push_back(arg_list("", Args{arg_text("timeseries", columns[k].timeseries),
                                                      arg_text("column", columns[k].column)}));
                }
                listed = arg_list("columns", std::move(items));
            }
            return Args{arg_handle("handle", handle), std::move(listed),
                        arg_uint("column_count", column_count), arg_pointer("table", table)};
        },
        [&](Call &call) -> vyn_error_t {
            if (table != nullptr) {
                *table = nullptr;
            }
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            if (table == nullptr || columns == nullptr || column_count == 0) {
                call.detail = table == nullptr ? "table is null" : "no columns are given";
                return VYN_INVALID_ARGUMENT;
            }
            auto made = std::make_unique<vyn_batch_table>();
            for (uint64_t k = 0; k < column_count; ++k) {
                const vyn_ts_column_t &given = columns[k];
                if (given.timeseries == nullptr || given.column == nullptr) {
                    call.detail = "column " + std::to_string(k) + " has a null name";
                    return VYN_INVALID_ARGUMENT;
                }
                SeriesColumn column{given.timeseries, given.column, VYN_POINT_NONE, 0};
                for (const SeriesColumn &earlier : made->columns) {
                    if (earlier.table == column.table && earlier.column == column.column) {
                        call.detail = "column " + std::to_string(k) + " repeats " +
                                      quote_text(column.table) + "." + quote_text(column.column);
                        return VYN_INVALID_ARGUMENT;
                    }
                }
                auto slot = std::find(made->tables.begin(), made->tables.end(), column.table);
                column.table_slot = static_cast<std::size_t>(slot - made->tables.begin());
                if (slot == made->tables.end()) {
                    made->tables.push_back(column.table);
                }
                made->columns.push_back(std::move(column));
            }
            std::shared_ptr<Engine> engine;
            if (vyn_error_t refused = require_engine(call, engine)) {
                return refused;
            }
            vyn_error_t code = engine->series_column_types(made->columns, call.detail);
            if (code != VYN_SUCCESS) {
                return code;
            }
            made->owner = call.session->serial;
            made->handle = handle;
            made->engine = std::move(engine);
            made->rows = empty_rows_of(made->columns);
            {
                LiveTables &live = live_tables();
                std::lock_guard<std::mutex> lock(live.mutex);
                live.set.insert(made.get());
            }
            uint64_t owner = made->owner;
            *table = hand_out(owner, std::move(made));
            return VYN_SUCCESS;
        });
}

namespace {

// All or nothing: running out of memory leaves the rows as they were.
void open_row(vyn_batch_table &table, const vyn_time_t &timestamp) {
    SeriesRows &rows = table.rows;
    std::size_t count = rows.times.size();
    try {
        for (Cells &cells : rows.cells) {
            cells.push_absent();
        }
        rows.times.push_back(Time{timestamp.seconds, timestamp.nanoseconds});
    } catch (...) {
        for (Cells &cells : rows.cells) {
            cells.truncate(count);
        }
        throw;
    }
    table.row_open = true;
}

} // namespace

vyn_error_t vyn_ts_batch_start_row(vyn_batch_table_t table, const vyn_time_t *timestamp) {
    if (timestamp != nullptr && valid_time(*timestamp) && test_control_idle() && is_live(table)) {
        try {
            open_row(*table, *timestamp);
            return VYN_SUCCESS;
        } catch (...) {
            // Out of memory: the full path below tries again and reports.
        }
    }
    return api_call(
        "vyn_ts_batch_start_row", nullptr,
        [&] {
            return Args{arg_pointer("table", table), arg_time("timestamp", timestamp)};
        },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_table(call, table)) {
                return refused;
            }
            if (vyn_error_t refused = check_time(call, timestamp, "timestamp")) {
                return blame(call, *table, refused);
            }
            open_row(*table, *timestamp);
            return VYN_SUCCESS;
        });
}

vyn_error_t vyn_ts_batch_row_set_blob(vyn_batch_table_t table, uint64_t index, const void *content,
                                      uint64_t content_length) {
    return set_bytes("vyn_ts_batch_row_set_blob", table, index, VYN_POINT_BLOB, content,
                     content_length, [&] {
                         return Args{arg_pointer("table", table), arg_uint("index", index),
                                     arg_bytes("content", content, content_length),
                                     arg_uint("content_length", content_length)};
                     });
}

vyn_error_t vyn_ts_batch_row_set_string(vyn_batch_table_t table, uint64_t index,
                                        const char *content, uint64_t content_length) {
    return set_bytes("vyn_ts_batch_row_set_string", table, index, VYN_POINT_STRING, content,
                     content_length, [&] {
                         return Args{arg_pointer("table", table), arg_uint("index", index),
                                     arg_bytes("content", content, content_length),
                                     arg_uint("content_length", content_length)};
                     });
}

vyn_error_t vyn_ts_batch_row_set_double(vyn_batch_table_t table, uint64_t index, double value) {
    return set_cell(
        "vyn_ts_batch_row_set_double", table, index, VYN_POINT_DOUBLE, nullptr,
        [&] {
            return Args{arg_pointer("table", table), arg_uint("index", index),
                        arg_double("value", value)};
        },
        [&](Cells &cells) { cells.d.back() = value; });
}

vyn_error_t vyn_ts_batch_row_set_int64(vyn_batch_table_t table, uint64_t index, int64_t value) {
    return set_cell(
        "vyn_ts_batch_row_set_int64", table, index, VYN_POINT_INT64, nullptr,
        [&] {
            return Args{arg_pointer("table", table), arg_uint("index", index),
                        arg_int("value", value)};
        },
        [&](Cells &cells) { cells.i.back() = value; });
}

vyn_error_t vyn_ts_batch_row_set_timestamp(vyn_batch_table_t table, uint64_t index,
                                           const vyn_time_t *value) {
    const char *invalid = value == nullptr      ? "value is null"
                          : !valid_time(*value) ? "value has nanoseconds outside [0, 999999999]"
                                                : nullptr;
    return set_cell(
        "vyn_ts_batch_row_set_timestamp", table, index, VYN_POINT_TIMESTAMP, invalid,
        [&] {
            return Args{arg_pointer("table", table), arg_uint("index", index),
                        arg_time("value", value)};
        },
        [&](Cells &cells) {
            cells.t.back() = Time{value->seconds, value->nanoseconds};
        });
}

vyn_error_t vyn_ts_batch_push(vyn_batch_table_t table) {
    return api_call(
        "vyn_ts_batch_push", nullptr, [&] { return Args{arg_pointer("table", table)}; },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_table(call, table)) {
                return refused;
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
                push_worker().submit(std::move(job));
            } catch (...) {
                // Not queued: the release of the table must not wait for it.
                std::lock_guard<std::mutex> lock(table->pending->mutex);
                --table->pending->count;
                throw;
            }
            return VYN_SUCCESS;
        });
}
