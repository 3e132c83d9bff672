// The background thread carrying out vyn_ts_batch_push_async, in the
// order the pushes came.
#ifndef VYN_PUSH_WORKER_H
#define VYN_PUSH_WORKER_H

#include "engine.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyn {

// Asynchronous pushes of one table not yet carried out, and the first of
// them that failed, until a push of the table reports it.
struct PendingPushes {
    std::mutex mutex;
    std::condition_variable done;
    uint64_t count = 0;
    vyn_error_t failed = VYN_SUCCESS;
    std::string failure; // why, for the last error
};

// Takes the failure an asynchronous push left, if any: its code, and the
// reason in `detail`.
vyn_error_t take_async_failure(PendingPushes &pending, std::string &detail);

// What one push inserts: copies, so the table may go before it runs.
struct PushJob {
    std::shared_ptr<Engine> engine;
    std::vector<SeriesColumn> columns;
    std::vector<std::string> tables;
    SeriesRows rows;
    std::shared_ptr<PendingPushes> pending;
};

// Queues the job; its pending count drops once it ran and reported a
// failure in the log.
void submit_push(PushJob job);

// True on the worker's thread: a table released there (by a log callback)
// cannot wait for the push that thread is carrying out.
bool on_push_worker();

} // namespace vyn

#endif
