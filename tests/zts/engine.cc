/*
 * Runs PHP code inside this process on several threads and catches what each request prints. A
 * thread-local pointer steers the SAPI callbacks: text goes to the running request's string, or to
 * a shared, locked list when no request runs on that thread. The engine is started once by its
 * owner, then threads attach, run requests and detach, and module shutdown comes before the final
 * teardown. Worker wraps such a thread in a task queue, with one mutex and one condition variable
 * carrying tasks, results and the pause handshake.
 */
#include "engine.h"

extern "C" {
#include "php.h"
#include "php_main.h"
#include "SAPI.h"
#include "TSRM.h"
#include "zend_modules.h"
#ifdef ZEND_SIGNALS
#include "zend_signal.h"
#endif
}

#include <vyn_test.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace zts {

namespace {

/* The running request's output buffer; null between requests. */
thread_local std::string *tl_output = nullptr;
// Set only while Worker::loop() runs on this thread. A plain thread that calls run_request() has
// null here, and zts_pause() throws there instead of waiting for a resume nobody could send.
thread_local Worker *tl_worker = nullptr;

std::mutex stray_mutex;
std::vector<std::string> stray;

void add_stray(std::string text) {
    std::lock_guard<std::mutex> lock(stray_mutex);
    stray.push_back(std::move(text));
}

std::atomic<unsigned long> contexts{0};
tsrm_thread_end_func_t previous_thread_end = nullptr;

/* Every new engine thread context passes here; the engine's own handler
 * (copying the settings into the thread) must still run. */
void count_context(THREAD_T thread) {
    contexts.fetch_add(1);
    if (previous_thread_end) {
        previous_thread_end(thread);
    }
}

size_t host_ub_write(const char *text, size_t length) {
    if (tl_output) {
        tl_output->append(text, length);
    } else {
        add_stray("output: " + std::string(text, length));
    }
    // Reports the whole text as written, so the engine never sees a short write.
    return length;
}

void host_flush(void *) {}

void host_send_header(sapi_header_struct *, void *) {}

char *host_read_cookies() {
    return nullptr;
}

void host_register_variables(zval *) {}

#if PHP_VERSION_ID >= 80000
void host_log_message(const char *message, int)
#else
void host_log_message(char *message, int)
#endif
{
    if (tl_output) {
        tl_output->append("log: ").append(message).append("\n");
    } else {
        add_stray(std::string("log: ") + message);
    }
}

int host_startup(sapi_module_struct *module) {
#if PHP_VERSION_ID >= 80000
    return php_module_startup(module, nullptr);
#else
    return php_module_startup(module, nullptr, 0);
#endif
}

int host_deactivate() {
    return SUCCESS;
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_zts_pause, 0, 0, 1)
ZEND_ARG_INFO(0, point)
ZEND_END_ARG_INFO()

/* zts_pause(string $point): holds the request until the host lets it go on,
 * so that the host can run other threads' requests in between. */
ZEND_FUNCTION(zts_pause) {
    char *point;
    size_t length;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "s", &point, &length) == FAILURE) {
        return;
    }
    if (!tl_worker) {
        zend_throw_error(nullptr, "zts_pause() called outside a worker thread");
        return;
    }
    tl_worker->pause_here(std::string(point, length));
}

const zend_function_entry host_functions[] = {
    ZEND_FE(zts_pause, arginfo_zts_pause) ZEND_FE_END,
};

sapi_module_struct host_sapi;
// Allocated by engine_start() and referenced by host_sapi.ini_entries, so it must stay until
// engine_finish() has shut the SAPI down.
char *ini_block = nullptr;

} // namespace

bool engine_start(const std::string &ini, std::string &why) {
    {
        std::lock_guard<std::mutex> lock(stray_mutex);
        // Messages of an earlier engine cycle must go, because the check at the end of start-up
        // fails on any entry.
        stray.clear();
    }
    php_tsrm_startup();
#ifdef ZEND_SIGNALS
    zend_signal_startup();
#endif
    host_sapi = sapi_module_struct{};
    host_sapi.name = const_cast<char *>("zts-host");
    host_sapi.pretty_name = const_cast<char *>("vynbase threaded test host");
    host_sapi.startup = host_startup;
    host_sapi.shutdown = php_module_shutdown_wrapper;
    host_sapi.deactivate = host_deactivate;
    host_sapi.ub_write = host_ub_write;
    host_sapi.flush = host_flush;
    host_sapi.sapi_error = zend_error;
    host_sapi.send_header = host_send_header;
    host_sapi.read_cookies = host_read_cookies;
    host_sapi.register_server_variables = host_register_variables;
    host_sapi.log_message = host_log_message;
    /* sapi_startup() clears the settings text: it is set afterwards, as the
     * embed SAPI does. */
    sapi_startup(&host_sapi);

    // The newline ends the last setting and the copy includes the terminating zero: "a=1" becomes
    // four characters in a five-byte block.
    std::string text = ini + "\n";
    ini_block = static_cast<char *>(malloc(text.size() + 1));
    memcpy(ini_block, text.c_str(), text.size() + 1);
    host_sapi.ini_entries = ini_block;
    host_sapi.php_ini_ignore = 1;
    host_sapi.php_ini_ignore_cwd = 1;
    host_sapi.phpinfo_as_text = 1;
    host_sapi.additional_functions = host_functions;

    if (host_sapi.startup(&host_sapi) == FAILURE) {
        why = "module start-up failed";
        return false;
    }
    SG(options) |= SAPI_OPTION_NO_CHDIR;
    // Module start-up is over and the owner's context exists already, so counting from zero covers
    // only threads that attach later.
    contexts.store(0);
    // Installed after start-up so that the handler handed back is the engine's own, which
    // count_context() then chains to.
    previous_thread_end =
        reinterpret_cast<tsrm_thread_end_func_t>(tsrm_set_new_thread_end_handler(count_context));

    // An extension that cannot be loaded gives only a warning and start-up still succeeds, so the
    // registry is asked directly. Its keys are lower case.
    for (const char *name : {"vynbase", "vyntest"}) {
        if (!zend_hash_str_exists(&module_registry, name, strlen(name))) {
            why = std::string("module ") + name + " is not loaded";
            return false;
        }
    }
    std::vector<std::string> printed = engine_stray_output();
    if (!printed.empty()) {
        why = "start-up printed: " + printed.front();
        return false;
    }
    return true;
}

void engine_module_shutdown() {
    php_module_shutdown();
}

void engine_finish() {
    sapi_shutdown();
    tsrm_shutdown();
    previous_thread_end = nullptr;
    free(ini_block);
    ini_block = nullptr;
}

unsigned long engine_contexts() {
    return contexts.load();
}

// Returns a copy and leaves the list as it is, so repeated calls show the same messages again.
std::vector<std::string> engine_stray_output() {
    std::lock_guard<std::mutex> lock(stray_mutex);
    return stray;
}

void thread_attach() {
    (void)ts_resource(0);
}

void thread_detach() {
    ts_free_thread();
}

bool run_request(const std::string &code, std::string &output) {
    output.clear();
    tl_output = &output;
    // SG() is per thread, so the flag set in engine_start() reached only the owner's context.
    SG(options) |= SAPI_OPTION_NO_CHDIR;
    if (php_request_startup() == FAILURE) {
        tl_output = nullptr;
        return false;
    }
    // Has to follow request start-up, which resets this field. The engine then treats headers as
    // already sent.
    SG(headers_sent) = 1;
    SG(request_info).no_headers = 1;
    /* A fatal error ends the script with a bailout landing here; the request
     * is then shut down as usual. */
    zend_first_try {
        zend_eval_stringl_ex(const_cast<char *>(code.c_str()), code.size(), nullptr,
                             const_cast<char *>("zts request"), 1);
    }
    zend_end_try();
    php_request_shutdown(nullptr);
    // Cleared only after shutdown, since output buffers are flushed and remaining objects
    // destroyed there, and both may still print into this request's output.
    tl_output = nullptr;
    return true;
}

Worker::Worker() {
    // Started in the body, not the initialiser list: thread_ is declared before the mutex and the
    // flags that loop() uses. Waiting for started_ also lets client_thread() read its number
    // without a lock.
    thread_ = std::thread([this] { loop(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
}

Worker::~Worker() {
    stop();
}

void Worker::loop() {
    thread_attach();
    tl_worker = this;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client_thread_ = vyn_test_thread_id();
        started_ = true;
    }
    changed_.notify_all();
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Stopping alone does not end the loop. With two tasks queued at stop(), both run
            // before the empty queue breaks it.
            if (tasks_.empty()) {
                break;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs with the mutex released, because tasks and pause_here() lock it themselves.
        task();
    }
    tl_worker = nullptr;
    if (free_context_) {
        thread_detach();
    }
}

void Worker::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Wakes everyone because the worker and its controller wait on the same variable for different
    // conditions; a single wake-up could reach the wrong one.
    changed_.notify_all();
}

std::string Worker::request(const std::string &code) {
    begin(code);
    return finish();
}

void Worker::begin(const std::string &code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the task is queued, or a finish() called right after would see no running
        // request and return at once. The fields describe one request, so finish it before
        // beginning another.
        running_ = true;
        paused_ = false;
        output_.clear();
    }
    post([this, code] {
        std::string output;
        bool started = run_request(code, output);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            output_ = std::move(output);
            request_failed_ = !started;
            running_ = false;
        }
        changed_.notify_all();
    });
}

std::string Worker::wait_pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return paused_ || !running_; });
    // An empty string means the request ended without pausing.
    return paused_ ? pause_point_ : std::string();
}

void Worker::resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared here rather than by the woken worker, so that a wait_pause() straight after
        // resume() waits for the next pause or the end, not the old pause.
        paused_ = false;
        resumed_ = true;
    }
    changed_.notify_all();
}

// Blocks for as long as the request is paused, so resume() has to come first.
std::string Worker::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !running_; });
    return request_failed_ ? std::string("<request start-up failed>") : output_;
}

void Worker::call(const std::function<void()> &work) {
    bool done = false;
    // Capturing locals by reference works because this call does not return until the task has set
    // done. Calling it from the worker's own thread would wait forever, as the task could not
    // start.
    post([&] {
        work();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = true;
        }
        changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done; });
}

void Worker::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        /* A request left paused by a failed check runs to its end first. */
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Worker::leave() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Written before stop() raises stopping_, so loop() sees it when it decides whether to
        // detach.
        free_context_ = false;
    }
    stop();
}

void Worker::pause_here(const std::string &point) {
    std::unique_lock<std::mutex> lock(mutex_);
    pause_point_ = point;
    paused_ = true;
    // Each pause discards any earlier resume, so resume() counts only once the pause has been
    // reached; wait_pause() ensures that. Once stopping_ is set, this and later pauses return
    // without waiting, which lets stop() join.
    resumed_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return resumed_ || stopping_; });
}

} // namespace zts
