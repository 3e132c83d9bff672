// Rows of a batch table: vyn_ts_batch_start_row and the setters of its
// cells, whose common path skips the call frame.
#include "batch_table.h"
#include "errors.h"
#include "timeseries.h"

#include <string>

using namespace vyn;

namespace {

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
inline Cells *settable_cell(vyn_batch_table_t table, uint64_t index, int32_t type) {
    if (!test_control_idle() || !is_live(table) || index >= table->columns.size() ||
        table->columns[index].type != type || !table->row_open) {
        return nullptr;
    }
    return &table->rows.cells[index];
}

// The setter through the call frame: every refusal, and a retry after
// running out of memory. Kept out of the fast path, whose frame then holds
// none of this one's registers and stack.
template <typename BuildArgs, typename Set>
[[gnu::noinline]] vyn_error_t set_cell_in_full(const char *function, vyn_batch_table_t table,
                                               uint64_t index, int32_t type, const char *invalid,
                                               BuildArgs &build_args, Set &set) {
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

// The body of every setter: `set(Cells &)` writes the open row's cell.
// `invalid` is null for a value the setter accepts, or why it refuses it.
// The setters' lambdas hold copies, not references: the fast path then
// keeps its arguments in registers instead of laying them out for the
// full path's closures.
template <typename BuildArgs, typename Set>
vyn_error_t set_cell(const char *function, vyn_batch_table_t table, uint64_t index, int32_t type,
                     const char *invalid, BuildArgs build_args, Set set) {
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
    return set_cell_in_full(function, table, index, type, invalid, build_args, set);
}

template <typename BuildArgs>
vyn_error_t set_bytes(const char *function, vyn_batch_table_t table, uint64_t index, int32_t type,
                      const void *content, uint64_t length, BuildArgs build_args) {
    const char *invalid =
        content == nullptr && length != 0 ? "content is null with a non-zero length" : nullptr;
    return set_cell(function, table, index, type, invalid, build_args, [=](Cells &cells) {
        cells.bytes.set_back(content == nullptr
                                 ? std::string_view()
                                 : std::string_view(static_cast<const char *>(content), length));
    });
}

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

[[gnu::noinline]] vyn_error_t start_row_in_full(vyn_batch_table_t table,
                                                const vyn_time_t *timestamp) {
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
    return start_row_in_full(table, timestamp);
}

vyn_error_t vyn_ts_batch_row_set_blob(vyn_batch_table_t table, uint64_t index, const void *content,
                                      uint64_t content_length) {
    return set_bytes("vyn_ts_batch_row_set_blob", table, index, VYN_POINT_BLOB, content,
                     content_length, [=] {
                         return Args{arg_pointer("table", table), arg_uint("index", index),
                                     arg_bytes("content", content, content_length),
                                     arg_uint("content_length", content_length)};
                     });
}

vyn_error_t vyn_ts_batch_row_set_string(vyn_batch_table_t table, uint64_t index,
                                        const char *content, uint64_t content_length) {
    return set_bytes("vyn_ts_batch_row_set_string", table, index, VYN_POINT_STRING, content,
                     content_length, [=] {
                         return Args{arg_pointer("table", table), arg_uint("index", index),
                                     arg_bytes("content", content, content_length),
                                     arg_uint("content_length", content_length)};
                     });
}

vyn_error_t vyn_ts_batch_row_set_double(vyn_batch_table_t table, uint64_t index, double value) {
    return set_cell(
        "vyn_ts_batch_row_set_double", table, index, VYN_POINT_DOUBLE, nullptr,
        [=] {
            return Args{arg_pointer("table", table), arg_uint("index", index),
                        arg_double("value", value)};
        },
        [=](Cells &cells) { cells.d.back() = value; });
}

vyn_error_t vyn_ts_batch_row_set_int64(vyn_batch_table_t table, uint64_t index, int64_t value) {
    return set_cell(
        "vyn_ts_batch_row_set_int64", table, index, VYN_POINT_INT64, nullptr,
        [=] {
            return Args{arg_pointer("table", table), arg_uint("index", index),
                        arg_int("value", value)};
        },
        [=](Cells &cells) { cells.i.back() = value; });
}

vyn_error_t vyn_ts_batch_row_set_timestamp(vyn_batch_table_t table, uint64_t index,
                                           const vyn_time_t *value) {
    const char *invalid = value == nullptr      ? "value is null"
                          : !valid_time(*value) ? "value has nanoseconds outside [0, 999999999]"
                                                : nullptr;
    return set_cell(
        "vyn_ts_batch_row_set_timestamp", table, index, VYN_POINT_TIMESTAMP, invalid,
        [=] {
            return Args{arg_pointer("table", table), arg_uint("index", index),
                        arg_time("value", value)};
        },
        [=](Cells &cells) {
            cells.t.back() = Time{value->seconds, value->nanoseconds};
        });
}
