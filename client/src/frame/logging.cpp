/*
 * Keeps the registered log callbacks, delivers lines to them and prepares callers' text for logs
 * and error details. Registration and removal edit the list under its mutex and mirror its size in
 * an atomic, which the logging path reads first so that it costs little when nobody listens.
 * Delivery copies the callbacks under the lock and runs them after releasing it, so a callback may
 * itself add or remove callbacks.
 */
#include "logging.h"
#include "calls.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vyn {

namespace {

// Ids start at 1 and last_id only grows, even when the list is cleared, so a removed id does not
// come to name a later callback.
struct Callbacks {
    std::mutex mutex;
    std::vector<std::pair<vyn_log_callback_id_t, vyn_log_callback_t>> list;
    vyn_log_callback_id_t last_id = 0;
};

// Built on first use, which lets other static objects log while they are constructed. An object
// whose construction finishes after this one is destroyed before it and can still log in its
// destructor.
Callbacks &callbacks() {
    static Callbacks instance;
    return instance;
}

// Mirrors callbacks().list.size() so the no-callback path takes no lock.
std::atomic<std::size_t> callback_count{0};

constexpr std::size_t kPrintableLimit = 512;

// Set while this thread runs callbacks: a line a callback causes by calling
// back in is dropped rather than delivered again, which could recurse forever.
thread_local bool delivering = false;

} // namespace

// Threads are numbered from 1 in the order they first ask, and each keeps its number for life.
uint64_t thread_number() {
    static std::atomic<uint64_t> last{0};
    thread_local uint64_t number = last.fetch_add(1) + 1;
    return number;
}

// Relaxed order is enough because the count is only a hint: the list itself is read under the
// mutex.
bool log_enabled() {
    return callback_count.load(std::memory_order_relaxed) != 0;
}

// UTC, with the offsets of std::tm undone: tm_year 124 and tm_mon 0 become 2024 and 1.
vyn_log_time_t log_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return vyn_log_time_t{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                          utc.tm_hour,        utc.tm_min,     utc.tm_sec};
}

void log_emit(int32_t level, const vyn_log_time_t &time, const std::string &message) {
    if (!log_enabled() || delivering) {
        return;
    }
    // The mutex is not recursive, so a callback that registers or removes one would deadlock if it
    // were still held. The price is that a callback removed meanwhile on another thread may still
    // get this line.
    std::vector<vyn_log_callback_t> targets;
    {
        Callbacks &c = callbacks();
        std::lock_guard<std::mutex> lock(c.mutex);
        for (const auto &entry : c.list) {
            targets.push_back(entry.second);
        }
    }
    auto pid = static_cast<uint64_t>(getpid());
    uint64_t tid = thread_number();
    delivering = true;
    for (vyn_log_callback_t target : targets) {
        // Catching per target also guarantees that delivering is reset below; left set, it would
        // silence this thread for good.
        try {
            target(level, &time, pid, tid, message.c_str());
        } catch (...) {
            // A throwing callback must not keep the line from the others.
        }
    }
    delivering = false;
}

void log_emit(int32_t level, const std::string &message) {
    if (log_enabled()) {
        log_emit(level, log_time_now(), message);
    }
}

uint64_t log_callback_count() {
    Callbacks &c = callbacks();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.list.size();
}

void log_clear_callbacks() {
    Callbacks &c = callbacks();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.list.clear();
    // Stored while the lock is held, as at every change of the list, so count and list cannot end
    // up disagreeing.
    callback_count.store(0);
}

std::string printable(const char *text) {
    if (text == nullptr) {
        return "(null)";
    }
    std::string result(text, std::find(text, text + kPrintableLimit, '\0'));
    // The byte at index 512 is read only when the 512 before it were non-zero, so it still belongs
    // to the string or is its terminator. A text of exactly 512 bytes is not marked as cut; one of
    // 513 is.
    bool cut = result.size() == kPrintableLimit && text[kPrintableLimit] != '\0';
    std::size_t start = result.find("//");
    std::size_t at = result.rfind('@');
    if (start != std::string::npos && at != std::string::npos && at > start + 2) {
        result.replace(start + 2, at - start - 2, "***");
    }
    for (char &c : result) {
        // Where plain char is signed, bytes from 0x80 up are negative; without the cast UTF-8 text
        // would turn into question marks.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    if (cut) {
        result += "...";
    }
    return result;
}

} // namespace vyn

using namespace vyn;

vyn_error_t vyn_log_add_callback(vyn_log_callback_t callback, vyn_log_callback_id_t *id) {
    return api_call(
        "vyn_log_add_callback", nullptr,
        [&] {
            return Args{arg_pointer("callback", reinterpret_cast<const void *>(callback)),
                        arg_pointer("id", id)};
        },
        [&](Call &) -> vyn_error_t {
            if (callback == nullptr) {
                return VYN_INVALID_ARGUMENT;
            }
            vyn_log_callback_id_t given = 0;
            {
                Callbacks &c = callbacks();
                std::lock_guard<std::mutex> lock(c.mutex);
                // Registering a function again returns its existing id, so it gets each line once
                // and a single removal is enough.
                auto same = std::find_if(c.list.begin(), c.list.end(), [&](const auto &entry) {
                    return entry.second == callback;
                });
                if (same != c.list.end()) {
                    given = same->first;
                } else {
                    given = ++c.last_id;
                    c.list.emplace_back(given, callback);
                    callback_count.store(c.list.size());
                }
            }
            if (id != nullptr) {
                *id = given;
            }
            // Must stay outside the locked block, since log_emit() takes the same mutex. The new
            // callback receives this line too.
            log(VYN_LOG_DEBUG, "log callback ", given, " registered");
            return VYN_SUCCESS;
        });
}

vyn_error_t vyn_log_remove_callback(vyn_log_callback_id_t id) {
    return api_call(
        "vyn_log_remove_callback", nullptr, [&] { return Args{arg_uint("id", id)}; },
        [&](Call &call) -> vyn_error_t {
            Callbacks &c = callbacks();
            // Held until the lambda returns, so nothing in here may log while a callback is
            // registered.
            std::lock_guard<std::mutex> lock(c.mutex);
            auto found = std::find_if(c.list.begin(), c.list.end(),
                                      [&](const auto &entry) { return entry.first == id; });
            if (found == c.list.end()) {
                call.detail = "no log callback has id " + std::to_string(id);
                return VYN_INVALID_ARGUMENT;
            }
            c.list.erase(found);
            callback_count.store(c.list.size());
            return VYN_SUCCESS;
        });
}
