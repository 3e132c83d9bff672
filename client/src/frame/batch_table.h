// Time-series batch tables: rows collected on the client, inserted into
// their tables by a push, at once or on a background worker. Their calls
// take no handle: a table is checked against the tables handed out.
#ifndef VYN_BATCH_TABLE_H
#define VYN_BATCH_TABLE_H

#include "calls.h"
#include "engine.h"
#include "push_worker.h"
#include "vyn_api.h"

#include <memory>
#include <string>
#include <vector>

struct vyn_batch_table {
    uint64_t owner = 0;
    vyn_handle_t handle = nullptr; // whose last error reports failures
    std::shared_ptr<vyn::Engine> engine;
    std::vector<vyn::SeriesColumn> columns;
    std::vector<std::string> tables;
    vyn::SeriesRows rows;
    bool row_open = false;
    std::shared_ptr<vyn::PendingPushes> pending = std::make_shared<vyn::PendingPushes>();

    ~vyn_batch_table();
};

namespace vyn {

// True while the table is handed out and not released.
bool is_live(const vyn_batch_table *table);
// VYN_INVALID_HANDLE, with the reason, unless the table is live.
vyn_error_t require_table(Call &call, vyn_batch_table_t table);
// The table's handle gets the failure as its last error.
vyn_error_t blame(Call &call, const vyn_batch_table &table, vyn_error_t code);
// No rows yet, a cell column per table column, with room for `room` rows: a
// table refilled after each push takes the last push's count, so its columns
// do not grow from nothing again, copying and faulting in pages as they go.
SeriesRows empty_rows_of(const std::vector<SeriesColumn> &columns, std::size_t room = 0);

} // namespace vyn

#endif
