/*
 * A threaded host for the engine: our own SAPI module, engine start-up and
 * shutdown, and engine threads that run requests one after another the way a
 * threaded web server's workers do.
 */
#ifndef ZTS_ENGINE_H
#define ZTS_ENGINE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zts {

/* Starts TSRM, the SAPI and the modules with `ini` (lines of name=value),
 * on the calling thread, which then owns the engine. False with a reason. */
bool engine_start(const std::string &ini, std::string &why);

/* Module shutdown only: every module's shutdown has run, TSRM still stands. */
void engine_module_shutdown();

/* The rest of engine_start's work undone: SAPI and TSRM. */
void engine_finish();

/* Engine thread contexts made since engine_start, other than the owner's. */
unsigned long engine_contexts();

/* Output that reached the SAPI outside any request, and messages the engine
 * logged while no request was running (start-up errors among them). */
std::vector<std::string> engine_stray_output();

/* Gives the calling thread an engine context, and frees it again. */
void thread_attach();
void thread_detach();

/* Runs `code` (PHP without an open tag) as one request on the calling thread,
 * which must have an engine context. False when the request did not start. */
bool run_request(const std::string &code, std::string &output);

/* An engine thread taking orders: requests, or plain work between requests. */
class Worker {
  public:
    Worker();
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    /* Runs one request and waits for its output. */
    std::string request(const std::string &code);

    /* Starts a request and returns at once; finish() waits for its output. */
    void begin(const std::string &code);
    /* Waits until the running request calls zts_pause(); its point name. */
    std::string wait_pause();
    /* Lets a paused request go on. */
    void resume();
    std::string finish();

    /* Runs `work` on the worker's thread, outside any request, and waits. */
    void call(const std::function<void()> &work);

    /* The client library's number for the worker's thread. */
    uint64_t client_thread() const { return client_thread_; }

    /* Frees the thread's engine context and ends the thread. */
    void stop();
    /* Ends the thread and leaves its context to the engine's shutdown: a
     * thread still idle when the engine went away (7.4's TSRM cannot free a
     * thread's context after the module shutdown). */
    void leave();

    /* Called by zts_pause() on the worker's own thread. */
    void pause_here(const std::string &point);

  private:
    void loop();
    void post(std::function<void()> task);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool free_context_ = true;
    bool started_ = false;
    uint64_t client_thread_ = 0;

    /* The running request started by begin(). */
    bool running_ = false;
    bool request_failed_ = false;
    std::string output_;

    /* Pause handshake with zts_pause(). */
    bool paused_ = false;
    bool resumed_ = false;
    std::string pause_point_;
};

} // namespace zts

#endif
