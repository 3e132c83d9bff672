#include "session.h"

#include <atomic>
#include <cstring>
#include <shared_mutex>
#include <unordered_map>

namespace vyn {

namespace {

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

// Bumped whenever a handle leaves the registry. A thread keeps the session it
// found last and reuses it while no handle has left since, which spares the
// registry's lock on the path every call takes.
std::atomic<uint64_t> registry_generation{0};

// Trivially destructible, so that reaching it costs one thread-local access
// and no guard: every call takes this path.
struct LastFound {
    uint64_t serial;
    uint64_t generation;
    Session *session; // held by the thread's Keeper
    // SessionRefs of this thread borrowing `session`: while any does, it is
    // not replaced.
    unsigned borrowing;
};

thread_local LastFound last_found{0, 0, nullptr, 0};

// Holds the session last_found points to; reached only when it changes.
// Gone at thread exit, it takes the cache with it, so nothing that runs
// later on the thread finds a session no longer held.
struct Keeper {
    std::shared_ptr<Session> session;
    ~Keeper() {
        last_found.serial = 0;
        last_found.session = nullptr;
    }
};

thread_local Keeper keeper;

std::shared_ptr<Session> registry_find(uint64_t serial, uint64_t &generation) {
    Registry &r = registry();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto found = r.sessions.find(serial);
    if (found == r.sessions.end()) {
        return nullptr;
    }
    // Read under the lock: a removal after it bumps it past this value.
    generation = registry_generation.load(std::memory_order_acquire);
    return found->second;
}

bool cache_holds(const LastFound &last, uint64_t serial) {
    return last.serial == serial && last.session != nullptr &&
           last.generation == registry_generation.load(std::memory_order_acquire);
}

// The live session of `serial` from the registry, refreshing this thread's
// cache when no borrower holds it; null when there is none. Kept out of
// line: the thread-local keeper is reached here only.
__attribute__((noinline)) Session *find_and_cache(LastFound &last, uint64_t serial,
                                                  std::shared_ptr<Session> *copy) {
    if (cache_holds(last, serial)) {
        if (copy != nullptr) {
            *copy = keeper.session;
        }
        return last.session;
    }
    uint64_t generation = 0;
    std::shared_ptr<Session> session = registry_find(serial, generation);
    if (!session) {
        return nullptr;
    }
    Session *pointer = session.get();
    if (copy != nullptr) {
        *copy = session;
    }
    if (last.borrowing == 0) {
        keeper.session = std::move(session);
        last.serial = serial;
        last.generation = generation;
        last.session = pointer;
    }
    return pointer;
}

} // namespace

void SessionRef::borrow(vyn_handle_t handle) {
    reset();
    uint64_t serial = handle_serial(handle);
    if (serial == 0) {
        return;
    }
    LastFound &last = last_found;
    if (last.borrowing != 0) {
        pointer_ = find_and_cache(last, serial, &owned_);
        return;
    }
    pointer_ = cache_holds(last, serial) ? last.session : find_and_cache(last, serial, nullptr);
    if (pointer_ != nullptr) {
        borrowing_ = &last.borrowing;
        ++*borrowing_;
    }
}

void SessionRef::reset() {
    if (borrowing_ != nullptr) {
        --*borrowing_;
        borrowing_ = nullptr;
    }
    pointer_ = nullptr;
    owned_.reset();
}

vyn_handle_t open_session() {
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
    return serial <= last_serial.load() ? serial : 0;
}

std::shared_ptr<Session> find_session(vyn_handle_t handle) {
    uint64_t serial = handle_serial(handle);
    if (serial == 0) {
        return nullptr;
    }
    std::shared_ptr<Session> session;
    find_and_cache(last_found, serial, &session);
    return session;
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
    std::shared_ptr<Session> session = std::move(found->second);
    r.sessions.erase(found);
    registry_generation.fetch_add(1, std::memory_order_acq_rel);
    LastFound &last = last_found;
    if (last.serial == serial && last.borrowing == 0) {
        last.serial = 0;
        last.session = nullptr;
        keeper.session.reset(); // `session` still holds it
    }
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

std::shared_ptr<Engine> session_engine(const Session &session) {
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.engine;
}

} // namespace vyn
