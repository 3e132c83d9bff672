// Making batch tables, and the registry of the ones handed out.
#include "batch_table.h"
#include "errors.h"
#include "query_parse.h"
#include "release.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <unordered_set>

using namespace vyn;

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
// The counter starts at 1, so 0 makes a thread's first lookup miss and go to the registry.
thread_local CachedTable cached_table{nullptr, 0};

// The registry's answer, remembered for the thread when it is yes. Apart
// from is_live, whose common path then saves no registers for it.
[[gnu::noinline]] bool is_registered(const vyn_batch_table *table, uint64_t generation) {
    // The generation was read before this lock. If a release raises it from 5 to 6 in between, a
    // yes is stored under 5, and the next is_live sees 6 and asks again instead of relying on an
    // old answer.
    LiveTables &live = live_tables();
    std::lock_guard<std::mutex> lock(live.mutex);
    // A no is not remembered: vyn_ts_batch_table_init can register this address later, and adding
    // a table does not change the generation.
    if (live.set.count(table) == 0) {
        return false;
    }
    cached_table = CachedTable{table, generation};
    return true;
}

} // namespace

namespace vyn {

// The pointer serves only as a key and is not read through, so the address of a released table can
// be asked about.
bool is_live(const vyn_batch_table *table) {
    if (table == nullptr) {
        return false;
    }
    uint64_t generation = table_generation.load(std::memory_order_acquire);
    const CachedTable &cached = cached_table;
    if (table == cached.table && generation == cached.generation) {
        return true;
    }
    return is_registered(table, generation);
}

SeriesRows empty_rows_of(const std::vector<SeriesColumn> &columns, std::size_t room) {
    SeriesRows rows;
    for (const SeriesColumn &column : columns) {
        rows.cells.emplace_back(column.type);
    }
    try {
        rows.times.reserve(room);
        for (Cells &cells : rows.cells) {
            cells.reserve(room);
        }
    } catch (const std::bad_alloc &) {
        // The room is a saving, not a need: the rows grow as they come.
    }
    return rows;
}

// Batch table calls carry no handle, so this finds the session for a failure. It has to run inside
// the work, before end_call looks for a session to store the error text in; the code passes
// through unchanged.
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

} // namespace vyn

vyn_batch_table::~vyn_batch_table() {
    {
        // Unregistering comes first, so is_live says no before the wait below, and the block frees
        // the lock so that other lookups go on meanwhile. A table dropped by a failed init is not
        // in the set, and erase then does nothing.
        LiveTables &live = live_tables();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.set.erase(this);
        // After the erase and under the same lock, so a yes found before the erase cannot be
        // cached under the new number.
        table_generation.fetch_add(1, std::memory_order_release);
    }
    if (on_push_worker()) {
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
            // Owned here until hand_out: a refusal below destroys the half-made table and leaves
            // the caller's pointer null.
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
                // A name not found gives end(), whose distance is the size, the very index
                // push_back fills next. Columns a.x, b.x, a.y give tables {a, b} and slots 0, 1,
                // 0. The index is taken before push_back, which may invalidate the iterator.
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
            // Has to precede empty_rows_of, which makes each cell column from column.type; up to
            // here that is VYN_POINT_NONE.
            vyn_error_t code = engine->series_column_types(made->columns, call.detail);
            if (code != VYN_SUCCESS) {
                return code;
            }
            made->owner = call.session->serial;
            made->handle = handle;
            made->engine = std::move(engine);
            made->rows = empty_rows_of(made->columns);
            {
                // Registered before the caller gets the pointer, so its first use finds the table
                // live. The lock ends before hand_out: if that throws, the table's destructor
                // takes the same mutex to unregister it.
                LiveTables &live = live_tables();
                std::lock_guard<std::mutex> lock(live.mutex);
                live.set.insert(made.get());
            }
            // Read first: the order of argument evaluation is unspecified, so within one call made
            // could be moved from before its owner is read.
            uint64_t owner = made->owner;
            *table = hand_out(owner, std::move(made));
            return VYN_SUCCESS;
        });
}
