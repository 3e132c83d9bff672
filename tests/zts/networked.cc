/*
 * Persistent connections to a networked cluster while it fails over: thread
 * slots run requests for a while (each request reuses its thread's
 * connection), the fault tests kill a primary meanwhile, and every request
 * must end with only connection failures, none after the cluster recovered,
 * and nothing left open at the end.
 */
#include "checks.h"
#include "engine.h"
#include "scenarios.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zts {

namespace {

/* One request: updates and reads its own entries through the thread's
 * persistent connection; a connection failure is counted, anything else
 * is a FAIL line. */
std::string request_code(const std::string &uri, unsigned slot, unsigned request) {
    return "$c = new VynCluster('" + uri +
           "'); $ok = 0; $lost = 0;\n"
           "for ($i = 0; $i < 20; $i++) {\n"
           "    $b = $c->blob('zts.networked." +
           std::to_string(slot) +
           ".' . $i);\n"
           "    $v = 'r" +
           std::to_string(request) +
           "';\n"
           "    try {\n"
           "        $b->update($v);\n"
           "        if ($b->get() === $v) { $ok++; } else { echo \"FAIL: read another value\\n\"; "
           "}\n"
           "    } catch (VynConnectionException $e) {\n"
           "        $lost++;\n"
           "    } catch (Throwable $e) {\n"
           "        echo 'FAIL: ', get_class($e), ': ', $e->getMessage(), ' ', $c->lastError(), "
           "\"\\n\";\n"
           "    }\n"
           "}\n"
           "echo \"ok=$ok lost=$lost\";";
}

Outcome networked(const Options &options) {
    Outcome outcome;
    const char *uri = std::getenv("VYN_ZTS_URI");
    if (uri == nullptr || *uri == '\0') {
        outcome.failure = "VYN_ZTS_URI names no networked cluster";
        return outcome;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto duration = std::chrono::seconds(options.cycles);
    std::mutex mutex;
    std::string failure;
    long long ok = 0, lost = 0, requests = 0;
    Clock::time_point last_loss{};
    std::vector<std::thread> slots;
    for (unsigned slot = 0; slot < options.threads; ++slot) {
        slots.emplace_back([&, slot] {
            Worker worker;
            for (unsigned request = 0; Clock::now() - start < duration; ++request) {
                std::string output = worker.request(request_code(uri, slot, request));
                long long got_ok = 0, got_lost = 0;
                bool parsed =
                    std::sscanf(output.c_str(), "ok=%lld lost=%lld", &got_ok, &got_lost) == 2;
                std::lock_guard<std::mutex> lock(mutex);
                ++requests;
                ok += got_ok;
                lost += got_lost;
                if (got_lost > 0) {
                    last_loss = Clock::now();
                }
                if (!parsed && failure.empty()) {
                    failure = "a request printed " + quote(output);
                }
            }
            worker.stop();
        });
    }
    for (std::thread &thread : slots) {
        thread.join();
    }
    long long quiet_ms =
        last_loss == Clock::time_point{}
            ? -1
            : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_loss)
                  .count();
    outcome.details.push_back(
        std::to_string(requests) + " requests on " + std::to_string(options.threads) +
        " threads: " + std::to_string(ok) + " writes read back, " + std::to_string(lost) +
        " lost to the connection, the last of them " +
        (quiet_ms < 0 ? std::string("never") : std::to_string(quiet_ms) + " ms before the end"));
    if (!failure.empty()) {
        outcome.failure = failure;
    } else if (ok == 0) {
        outcome.failure = "no write succeeded";
    } else if (quiet_ms >= 0 && quiet_ms < 1000) {
        outcome.failure = "requests still failed in the last second: no recovery";
    }
    return outcome;
}

} // namespace

Outcome scenario_networked(const Options &options) {
    // Requests overlap: what the client still holds is counted once, after
    // the modules' shutdown, not at each request's end. Retries are logged
    // at warning; only errors are of interest here.
    setenv("VYNTEST_REQUEST_ALLOCATIONS", "off", 1);
    Options quiet = options;
    quiet.log_level = "error";
    return with_engine(quiet, [&] { return networked(quiet); });
}

} // namespace zts
