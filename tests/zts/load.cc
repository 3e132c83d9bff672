/*
 * The mixed load: a fixed number of thread slots, each running its requests
 * on a succession of engine threads, so threads start and end while the
 * others run. What a request does is up to php/load.php and the snippets in
 * php/load/; the host checks that each request printed only its own log lines
 * and its summary, and that nothing of the client is left at the end.
 */
#include "checks.h"
#include "engine.h"
#include "scenarios.h"

#include <vyn_test.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace zts {

namespace {

std::string slot_uri(unsigned slot) {
    return "vyn+embedded://load-" + std::to_string(slot);
}

/*
 * Every slot stops here between two requests, with its thread's connections
 * open, until all have arrived; the last one checks the client. Closing a
 * handle gives back what it still holds, so buffers a request failed to give
 * back can only be counted while the handles are open, and only when no
 * request is running.
 */
class Checkpoint {
  public:
    Checkpoint(unsigned parties, std::function<std::string()> check)
        : parties_(parties), check_(std::move(check)) {}

    /* False when the check failed or a slot gave up. */
    bool arrive() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (broken_) {
            return false;
        }
        unsigned long generation = generation_;
        if (++waiting_ == parties_) {
            std::string why = check_();
            if (!why.empty()) {
                failure_ = why;
                broken_ = true;
            }
            waiting_ = 0;
            ++generation_;
            changed_.notify_all();
            return !broken_;
        }
        changed_.wait(lock, [&] { return generation_ != generation || broken_; });
        return !broken_;
    }

    /* A slot that stops early lets the others go. */
    void abandon() {
        std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
        changed_.notify_all();
    }

    std::string failure() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const unsigned parties_;
    std::function<std::string()> check_;
    unsigned waiting_ = 0;
    unsigned long generation_ = 0;
    bool broken_ = false;
    std::string failure_;
};

const unsigned checkpoint_every = 500;

struct Totals {
    std::mutex mutex;
    std::map<std::string, unsigned long> counts;
    unsigned long requests = 0;
    unsigned long threads = 0;
    std::string failure;
    std::atomic<bool> failed{false};

    void fail(const std::string &why) {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure.empty()) {
            failure = why;
        }
        failed.store(true);
    }
};

/* Empty when `output` is one well-formed request of `slot`; the summary's
 * counts are added to `counts`. */
std::string check_output(const std::string &output, unsigned slot,
                         std::map<std::string, unsigned long> &counts) {
    bool done = false;
    for (const std::string &line : split_lines(output)) {
        if (line == "zts: done") {
            if (done) {
                return "two ends";
            }
            done = true;
            continue;
        }
        if (line.compare(0, 7, "stats: ") == 0 && !done) {
            std::istringstream words(line.substr(7));
            std::string word;
            while (words >> word) {
                size_t equals = word.find('=');
                if (equals != std::string::npos) {
                    counts[word.substr(0, equals)] +=
                        std::strtoul(word.c_str() + equals + 1, nullptr, 10);
                }
            }
            continue;
        }
        if (!is_log_line(line)) {
            return "unexpected line " + quote(line);
        }
        /* Lines printed after the end come from objects destroyed with the
         * request; they must still belong to this thread's cluster. */
        const std::string prefix = "vyn+embedded://load-";
        for (size_t at = line.find(prefix); at != std::string::npos;
             at = line.find(prefix, at + 1)) {
            unsigned long seen = std::strtoul(line.c_str() + at + prefix.size(), nullptr, 10);
            if (seen != slot) {
                return "a log line of another thread's cluster " + quote(line);
            }
        }
    }
    return done ? "" : "the request did not finish";
}

std::string request_code(const Options &options, unsigned slot, unsigned thread, unsigned request,
                         unsigned long seed) {
    return "$zts = ['slot' => " + std::to_string(slot) + ", 'thread' => " + std::to_string(thread) +
           ", 'request' => " + std::to_string(request) + ", 'seed' => " + std::to_string(seed) +
           ", 'uri' => '" + slot_uri(slot) + "', 'only' => '" + options.only + "']; require '" +
           options.scripts + "/load.php';";
}

void run_slot(const Options &options, unsigned slot, Totals &totals, Checkpoint &checkpoint) {
    std::mt19937 random(options.seed * 7919u + slot);
    std::map<std::string, unsigned long> counts;
    unsigned done = 0;
    unsigned generation = 0;
    unsigned long threads = 0;
    while (done < options.requests && !totals.failed.load()) {
        unsigned lifetime = std::min<unsigned>(options.requests - done, 40 + random() % 300);
        unsigned first = done;
        std::thread thread([&] {
            thread_attach();
            for (unsigned i = 0; i < lifetime && !totals.failed.load(); ++i) {
                unsigned request = first + i;
                if (request > 0 && request % checkpoint_every == 0 && !checkpoint.arrive()) {
                    totals.fail(checkpoint.failure());
                    break;
                }
                unsigned long seed = (static_cast<unsigned long>(options.seed) << 32) ^
                                     (static_cast<unsigned long>(slot) << 20) ^ request;
                std::string output;
                std::string why;
                if (!run_request(request_code(options, slot, generation, request, seed), output)) {
                    why = "the request did not start";
                } else {
                    why = check_output(output, slot, counts);
                }
                if (!why.empty()) {
                    totals.fail("slot " + std::to_string(slot) + " request " +
                                std::to_string(request) + " (seed " + std::to_string(seed) +
                                "): " + why + "; output " + quote(output));
                }
            }
            if (first + lifetime == options.requests && !totals.failed.load() &&
                !checkpoint.arrive()) {
                totals.fail(checkpoint.failure());
            }
            thread_detach();
        });
        thread.join();
        done += lifetime;
        ++generation;
        ++threads;
    }
    if (totals.failed.load()) {
        checkpoint.abandon();
    }
    std::lock_guard<std::mutex> lock(totals.mutex);
    totals.requests += done;
    totals.threads += threads;
    for (const auto &count : counts) {
        totals.counts[count.first] += count.second;
    }
}

Outcome mixed_load(const Options &options) {
    Outcome outcome;
    Totals totals;
    auto started = std::chrono::steady_clock::now();
    unsigned long checkpoints = 0;
    Checkpoint checkpoint(options.threads, [&]() -> std::string {
        ++checkpoints;
        if (uint64_t live = vyn_test_live_allocations()) {
            return std::to_string(live) +
                   " client allocation(s) live while every thread was between requests"
                   " (--threads 1 --only SNIPPET finds the snippet)";
        }
        /* At most the one shared connection of each thread's table. */
        if (vyn_test_open_handles() > options.threads) {
            return std::to_string(vyn_test_open_handles()) +
                   " client handles open between requests for " + std::to_string(options.threads) +
                   " threads";
        }
        return "";
    });
    std::vector<std::thread> slots;
    for (unsigned slot = 0; slot < options.threads; ++slot) {
        slots.emplace_back([&, slot] { run_slot(options, slot, totals, checkpoint); });
    }
    for (std::thread &slot : slots) {
        slot.join();
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (totals.failed.load()) {
        outcome.failure = totals.failure;
        return outcome;
    }
    vyn_test_clear_injections();
    if (engine_contexts() != totals.threads) {
        outcome.failure = std::to_string(engine_contexts()) + " engine contexts were made for " +
                          std::to_string(totals.threads) + " threads";
        return outcome;
    }
    if (uint64_t open = vyn_test_open_handles()) {
        outcome.failure = std::to_string(open) + " client handle(s) open after every thread ended";
        return outcome;
    }
    if (uint64_t live = vyn_test_live_allocations()) {
        outcome.failure = std::to_string(live) + " client allocation(s) live after every request";
        return outcome;
    }
    if (totals.counts["snippets"] == 0) {
        outcome.failure = "no snippet ran";
        return outcome;
    }
    char timing[160];
    snprintf(timing, sizeof timing,
             "%u threads at once, %lu thread lifetimes, %lu requests in %.1f s, %lu checkpoints",
             options.threads, totals.threads, totals.requests, seconds, checkpoints);
    outcome.details.push_back(timing);
    std::string counts;
    for (const auto &count : totals.counts) {
        counts += (counts.empty() ? "" : " ") + count.first + "=" + std::to_string(count.second);
    }
    outcome.details.push_back(counts);
    return outcome;
}

} // namespace

Outcome scenario_mixed_load(const Options &options) {
    return with_engine(options, [&] { return mixed_load(options); });
}

} // namespace zts
