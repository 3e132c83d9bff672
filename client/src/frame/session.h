// Handles: what vyn_open_tcp() makes, and the registry that checks them.
#ifndef VYN_SESSION_H
#define VYN_SESSION_H

#include "credentials.h"
#include "engine.h"
#include "vyn_api.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyn {

struct Session {
    explicit Session(uint64_t serial) : serial(serial) {}

    const uint64_t serial; // 1, 2, 3... in opening order

    mutable std::mutex mutex;       // guards everything below
    std::shared_ptr<Engine> engine; // null until connected, and after close
    // The same engine for calls that use it only while they run: the
    // session keeps every engine it was connected to (`closed_engine`)
    // until it is destroyed, and a call holds the session, so the bare
    // pointer never dangles; reading it takes neither the mutex nor a
    // reference.
    std::atomic<Engine *> connected{nullptr};
    std::shared_ptr<Engine> closed_engine;
    std::string uri;                                // as given to vyn_connect
    std::shared_ptr<const Credentials> credentials; // null: none
    std::string public_key;
    std::string last_error;     // text of the last failure
    std::string reported_error; // what vyn_get_last_error handed out
};

// A handle is a token made from the serial, never an address: a handle used
// after vyn_close() cannot alias a newer one whose memory took its place.
vyn_handle_t open_session();

// The live session of a handle; null for null, closed or foreign handles.
std::shared_ptr<Session> find_session(vyn_handle_t handle);

// A session held for the length of one call. The outermost call running on
// a thread borrows it from the thread's cache of its last lookup, which
// nothing replaces until that call ends; a call made inside it (from a log
// callback) holds a reference of its own. Either way the session outlives
// the call, also when another thread closes the handle meanwhile.
class SessionRef {
  public:
    SessionRef() = default;
    SessionRef(const SessionRef &) = delete;
    SessionRef &operator=(const SessionRef &) = delete;
    ~SessionRef() { reset(); }

    // The live session of a handle, or none.
    void borrow(vyn_handle_t handle);
    SessionRef &operator=(std::shared_ptr<Session> session) {
        reset();
        owned_ = std::move(session);
        pointer_ = owned_.get();
        return *this;
    }
    void reset();

    Session *operator->() const { return pointer_; }
    Session &operator*() const { return *pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

  private:
    Session *pointer_ = nullptr;
    std::shared_ptr<Session> owned_;
    unsigned *borrowing_ = nullptr; // the count of the cache borrowed from
};

// Removes the handle from the registry and returns its session (or null).
std::shared_ptr<Session> take_session(vyn_handle_t handle);

// The serial a handle was made with, live or closed; 0 if it is none of ours.
uint64_t handle_serial(vyn_handle_t handle);

std::vector<std::shared_ptr<Session>> live_sessions();
uint64_t live_session_count();

// The engine the session is connected to, or null.
std::shared_ptr<Engine> session_engine(const Session &session);

} // namespace vyn

#endif
