/*
 * Keeps the process-wide table of open sessions, turns opaque handles into them, and holds secrets
 * in memory that is zeroed before it is freed. open_session numbers a session and hides the number
 * in its handle; handle_serial recovers it for find_session and take_session. The table hands out
 * shared pointers, so a session removed from it lives on until its last holder lets go.
 */
#include "session.h"

#include <atomic>
#include <cstring>
#include <shared_mutex>
#include <string.h>
#include <unordered_map>

namespace vyn {

void Secret::assign(const char *text, std::size_t length) {
    wipe();
    data_.reset(new char[length + 1]);
    std::memcpy(data_.get(), text, length);
    data_[length] = '\0';
    size_ = length;
}

void Secret::wipe() {
    if (data_) {
        // The extra byte is the terminator. explicit_bzero is used because a plain memset just
        // before a free may be optimized away.
        explicit_bzero(data_.get(), size_ + 1);
        data_.reset();
    }
    size_ = 0;
}

bool Secret::equals(const char *text, std::size_t length) const {
    // An unset secret equals nothing, not even a text of length 0.
    return data_ && length == size_ && std::memcmp(data_.get(), text, length) == 0;
}

namespace {

// Handles have their low four bits clear: serial 1 becomes 0x10, and handle_serial refuses 0x11
// without a lookup.
constexpr unsigned kTokenShift = 4;

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<uint64_t, std::shared_ptr<Session>> sessions;
};

Registry &registry() {
    static Registry instance;
    return instance;
}

std::atomic<uint64_t> last_serial{0};

} // namespace

vyn_handle_t open_session() {
    // Serials start at 1, leaving 0 to mean "no session", and count only upwards, so a closed
    // handle does not come to name a later session.
    uint64_t serial = last_serial.fetch_add(1) + 1;
    auto session = std::make_shared<Session>(serial);
    Registry &r = registry();
    {
        std::unique_lock<std::shared_mutex> lock(r.mutex);
        r.sessions.emplace(serial, std::move(session));
    }
    return reinterpret_cast<vyn_handle_t>(static_cast<uintptr_t>(serial) << kTokenShift);
}

uint64_t handle_serial(vyn_handle_t handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || (value & ((uintptr_t{1} << kTokenShift) - 1)) != 0) {
        return 0;
    }
    uint64_t serial = value >> kTokenShift;
    // A serial not yet given out is refused here; one already closed passes and is then missed in
    // the table.
    return serial <= last_serial.load() ? serial : 0;
}

std::shared_ptr<Session> find_session(vyn_handle_t handle) {
    uint64_t serial = handle_serial(handle);
    if (serial == 0) {
        return nullptr;
    }
    Registry &r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto found = r.sessions.find(serial);
    return found == r.sessions.end() ? nullptr : found->second;
}

std::shared_ptr<Session> take_session(vyn_handle_t handle) {
    uint64_t serial = handle_serial(handle);
    if (serial == 0) {
        return nullptr;
    }
    Registry &r = registry();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    auto found = r.sessions.find(serial);
    if (found == r.sessions.end()) {
        return nullptr;
    }
    // Moved out before the erase, so the session is not destroyed while the table's lock is held.
    std::shared_ptr<Session> session = std::move(found->second);
    r.sessions.erase(found);
    return session;
}

std::vector<std::shared_ptr<Session>> live_sessions() {
    Registry &r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    std::vector<std::shared_ptr<Session>> sessions;
    sessions.reserve(r.sessions.size());
    for (const auto &entry : r.sessions) {
        sessions.push_back(entry.second);
    }
    return sessions;
}

uint64_t live_session_count() {
    Registry &r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return r.sessions.size();
}

std::shared_ptr<Cluster> session_cluster(const Session &session) {
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.cluster;
}

} // namespace vyn
