#include "push_worker.h"
#include "errors.h"
#include "logging.h"

#include <deque>
#include <thread>

namespace vyn {

namespace {

thread_local bool on_worker_thread = false;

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
    // it; a log callback releasing the table does not wait (on_push_worker()).
    if (code != VYN_SUCCESS) {
        log(VYN_LOG_ERROR, "vyn_ts_batch_push_async: ", error_text(code),
            detail.empty() ? "" : " (", detail, detail.empty() ? "" : ")");
    }
    {
        std::lock_guard<std::mutex> lock(job.pending->mutex);
        if (code != VYN_SUCCESS && job.pending->failed == VYN_SUCCESS) {
            job.pending->failed = code;
            job.pending->failure =
                "an asynchronous push of " + std::to_string(job.rows.times.size()) +
                " rows failed: " + error_text(code) + (detail.empty() ? "" : " (" + detail + ")");
        }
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
        on_worker_thread = true;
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

} // namespace

void submit_push(PushJob job) {
    push_worker().submit(std::move(job));
}

vyn_error_t take_async_failure(PendingPushes &pending, std::string &detail) {
    std::lock_guard<std::mutex> lock(pending.mutex);
    vyn_error_t code = pending.failed;
    if (code != VYN_SUCCESS) {
        detail = std::move(pending.failure);
        pending.failed = VYN_SUCCESS;
        pending.failure.clear();
    }
    return code;
}

bool on_push_worker() {
    return on_worker_thread;
}

} // namespace vyn
