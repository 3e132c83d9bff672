// Handles and their connection to an engine.
#include "calls.h"
#include "engine.h"
#include "errors.h"
#include "logging.h"
#include "release.h"
#include "session.h"

#include <cstring>

using namespace vyn;

namespace {

// Releases what the session owns, then disconnects it under its mutex, and logs only after the
// lock is gone, from values saved inside it.
void close_session(vyn_handle_t handle) {
    std::shared_ptr<Session> session = take_session(handle);
    if (!session) {
        log(VYN_LOG_DEBUG, "ignored closing an unknown handle");
        return;
    }
    // Before the engine is closed and outside the session mutex: a batch table destroyed here
    // waits for its pending pushes, which may still need the engine.
    release_allocations_of(session->serial);
    std::string uri;
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(session->mutex);
        // Noted now, because the engine is moved out of the session below and would then read as
        // not connected.
        connected = session->engine != nullptr;
        uri = std::move(session->uri);
        // Calls still running on other threads see a closed, unconnected
        // handle; the engine itself stays until the session goes.
        session->connected.store(nullptr, std::memory_order_release);
        if (session->engine) {
            session->engine->close();
            // Parked rather than dropped: the require_engine that gives out a plain Engine pointer
            // takes no share in the engine, so a call using it relies on the session to keep the
            // engine alive.
            session->closed_engine = std::move(session->engine);
        }
        session->credentials.reset();
        session->public_key.clear();
    }
    if (connected) {
        log(VYN_LOG_INFO, "closed connection to ", printable(uri.c_str()));
    } else {
        log(VYN_LOG_DEBUG, "closed handle ", session->serial, ", which was not connected");
    }
}

// Copies the settings under the lock and talks to the engine without it, so other calls on the
// handle are not held up. The key goes first: if it is refused, the credentials are not passed on.
// With neither set, the engine is not asked and the result is success.
vyn_error_t apply_settings(Session &session, Engine &engine, std::string &detail) {
    std::shared_ptr<const Credentials> credentials;
    std::string public_key;
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        credentials = session.credentials;
        public_key = session.public_key;
    }
    if (!public_key.empty()) {
        if (vyn_error_t refused = engine.check_public_key(public_key, detail)) {
            return refused;
        }
    }
    return credentials ? engine.set_credentials(std::move(credentials), true, detail) : VYN_SUCCESS;
}

} // namespace

vyn_handle_t vyn_open_tcp(void) {
    // If the work throws, plain_call returns its fallback, so the caller gets a null handle. No
    // engine is involved until vyn_connect.
    return plain_call<vyn_handle_t>(
        "vyn_open_tcp", nullptr, [] { return Args{}; },
        [] {
            vyn_handle_t handle = open_session();
            log(VYN_LOG_DEBUG, "opened handle ", handle_serial(handle));
            return handle;
        });
}

// A handle connects once: connecting it again fails with VYN_INVALID_STATE
// and leaves it connected where it was.
vyn_error_t vyn_connect(vyn_handle_t handle, const char *uri) {
    // The engine is found and given the earlier settings before the session is touched, so a
    // failure on the way leaves the handle unconnected and free to try again.
    return api_call(
        "vyn_connect", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("uri", uri)};
        },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            std::shared_ptr<Engine> engine;
            std::string reason;
            vyn_error_t code = engine_for(uri, engine, reason);
            if (code == VYN_INVALID_URI) {
                call.detail = printable(uri);
                // Stops end_call from logging the same failure a second time; it still stores the
                // last error, with the URI as its detail.
                call.logged = true;
                log(VYN_LOG_ERROR, "refused to connect to invalid URI ", call.detail);
                return code;
            }
            if (code != VYN_SUCCESS) {
                call.detail = std::move(reason);
                return code;
            }
            // What was set before connecting holds for the engine too.
            if (vyn_error_t refused = apply_settings(*call.session, *engine, call.detail)) {
                // The session does not hold this engine yet, so closing the handle later would not
                // reach it.
                engine->close();
                return refused;
            }
            // The shared pointer is moved into the session below, but the log lines still need the
            // engine. It stays valid even if another thread closes the handle meanwhile, as the
            // session then keeps it in closed_engine.
            Engine *connected = engine.get();
            {
                std::lock_guard<std::mutex> lock(call.session->mutex);
                // Checked under the same lock that installs the engine, so when two threads
                // connect one handle, one installs its engine and the other gets
                // VYN_INVALID_STATE.
                if (call.session->engine) {
                    call.detail = "already connected to " + printable(call.session->uri.c_str());
                    return VYN_INVALID_STATE;
                }

                // Pairs with the acquire load in require_engine, which takes no mutex: a thread
                // that sees this pointer also sees the engine fully set up.
                call.session->connected.store(connected, std::memory_order_release);
                call.session->engine = std::move(engine);
                call.session->uri = uri;
            }
            log(VYN_LOG_INFO, "connected to ", printable(uri), " (", connected->description(), ")");
            log(VYN_LOG_DEBUG, "handle ", call.session->serial, " uses cluster ",
                connected->identity());
            return VYN_SUCCESS;
        });
}

void vyn_close(vyn_handle_t handle) {
    // plain_call needs a value to return, hence the unused 0. It looks up no session for the
    // handle; close_session takes it out itself.
    plain_call<int>(
        "vyn_close", 0, [&] { return Args{arg_handle("handle", handle)}; },
        [&] {
            close_session(handle);
            return 0;
        });
}

// An empty user name with an empty secret forgets the credentials.
vyn_error_t vyn_option_set_user_credentials(vyn_handle_t handle, const char *user_name,
                                            const char *secret_key) {
    return api_call(
        "vyn_option_set_user_credentials", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("user_name", user_name),
                        arg_secret("secret_key", secret_key)};
        },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            if (user_name == nullptr || secret_key == nullptr) {
                call.detail = "the user name and the secret key must not be null";
                return VYN_INVALID_ARGUMENT;
            }
            // A name with an empty key is accepted, as is an empty pair, which clears; only a key
            // without a name is refused.
            if (*user_name == '\0' && *secret_key != '\0') {
                call.detail = "a secret key needs a user name";
                return VYN_INVALID_ARGUMENT;
            }
            // Stays null for an empty user name, and that null is what clears the credentials in
            // both the session and the engine.
            std::shared_ptr<Credentials> credentials;
            if (*user_name != '\0') {
                credentials = std::make_shared<Credentials>();
                credentials->user_name = user_name;
                credentials->secret_key.assign(secret_key, std::strlen(secret_key));
            }
            Session &session = *call.session;
            std::shared_ptr<Engine> engine;
            {
                // The old credentials are wiped once the engine lets go too.
                std::lock_guard<std::mutex> lock(session.mutex);
                session.credentials = credentials;
                // Taken in the same locked step as the change, then used after the lock is
                // released, so a slow answer does not block calls that need the session mutex,
                // such as one storing its last error.
                engine = session.engine;
            }
            // Kept even when refused: the handle then fails every call that
            // needs the cluster, never acting as the user it was before.
            if (engine) {
                // Without an engine nothing is checked here: the credentials wait in the session
                // until vyn_connect applies them, and a refusal shows up there.
                if (vyn_error_t refused =
                        engine->set_credentials(std::move(credentials), true, call.detail)) {
                    return refused;
                }
            }
            // Tests the name, not the credentials pointer, which may have been moved into the
            // engine call above.
            if (*user_name != '\0') {
                log(VYN_LOG_DEBUG, "user credentials set for user ", printable(user_name));
            } else {
                log(VYN_LOG_DEBUG, "user credentials cleared");
            }
            return VYN_SUCCESS;
        });
}

vyn_error_t vyn_option_set_cluster_public_key(vyn_handle_t handle, const char *public_key) {
    return api_call(
        "vyn_option_set_cluster_public_key", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_text("public_key", public_key)};
        },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            if (public_key == nullptr) {
                call.detail = "the public key must not be null";
                return VYN_INVALID_ARGUMENT;
            }
            std::size_t length = std::strlen(public_key);
            // Having no engine is no failure here, so require_engine would not fit. The key is
            // then stored unchecked, and apply_settings has it checked on connecting.
            std::shared_ptr<Engine> engine = session_engine(*call.session);
            if (engine) {
                // Unlike credentials, a key is stored only once accepted: after a refusal the
                // session keeps the one it had.
                if (vyn_error_t refused = engine->check_public_key(public_key, call.detail)) {
                    return refused;
                }
            }
            {
                std::lock_guard<std::mutex> lock(call.session->mutex);
                // An empty key counts as none set: apply_settings skips it.
                call.session->public_key.assign(public_key, length);
            }
            log(VYN_LOG_DEBUG, "cluster public key set (", length, " bytes)");
            return VYN_SUCCESS;
        });
}

// Clears the credentials, the key and both error texts, but leaves the handle connected to its
// engine.
vyn_error_t vyn_reset_session(vyn_handle_t handle) {
    return api_call(
        "vyn_reset_session", handle, [&] { return Args{arg_handle("handle", handle)}; },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            Session &session = *call.session;
            std::shared_ptr<Engine> engine;
            {
                std::lock_guard<std::mutex> lock(session.mutex);
                if (!session.credentials && session.public_key.empty() &&
                    session.last_error.empty() && session.reported_error.empty()) {
                    return VYN_SUCCESS;
                }
                // Has to be read before the reset on the next line, as it decides whether the
                // engine hears of this at all. Clearing just a key or an error text leaves the
                // engine alone.
                bool had_credentials = session.credentials != nullptr;
                session.credentials.reset();
                session.public_key.clear();
                session.last_error.clear();
                // The text last given out by vyn_get_last_error lives in this string, so a
                // caller's message does not outlast a reset.
                session.reported_error.clear();
                if (had_credentials) {
                    engine = session.engine;
                }
            }
            // No round trip here: each node connection takes the change
            // before its next command.
            if (engine) {
                std::string ignored;
                // The code and the text are both dropped, so the reset reports success whatever
                // the engine answers.
                engine->set_credentials(nullptr, false, ignored);
            }
            log(VYN_LOG_DEBUG, "handle ", session.serial, " reset to a fresh connection's state");
            return VYN_SUCCESS;
        });
}

vyn_error_t vyn_purge_all(vyn_handle_t handle, int32_t timeout) {
    return api_call(
        "vyn_purge_all", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_int("timeout", timeout)};
        },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            // Comes before the engine is looked up, so a timeout of 0 on an unconnected handle
            // gives VYN_INVALID_ARGUMENT, not VYN_NOT_CONNECTED.
            if (timeout <= 0) {
                call.detail = "the timeout must be positive";
                return VYN_INVALID_ARGUMENT;
            }
            // The shared pointer keeps the engine alive through the purge even if another thread
            // closes the handle.
            std::shared_ptr<Engine> engine;
            if (vyn_error_t refused = require_engine(call, engine)) {
                return refused;
            }
            if (vyn_error_t failed = engine->purge_all(call.detail)) {
                return failed;
            }
            // A success, yet logged as a warning, because it removes all entries.
            log(VYN_LOG_WARNING, "purged all entries of ", engine->identity());
            return VYN_SUCCESS;
        });
}

// Successes leave the last error as it is; only the next failure replaces it.
vyn_error_t vyn_get_last_error(vyn_handle_t handle, void *reserved, vyn_message_t *message) {
    return api_call(
        "vyn_get_last_error", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_pointer("reserved", reserved),
                        arg_pointer("message", message)};
        },
        [&](Call &call) -> vyn_error_t {
            if (vyn_error_t refused = require_session(call)) {
                return refused;
            }
            // A refusal here is a failure like any other, so its text replaces the last error the
            // caller was asking for. When both arguments are wrong, reserved is the one named.
            if (reserved != nullptr || message == nullptr) {
                call.detail = reserved != nullptr ? "reserved must be null" : "message is null";
                return VYN_INVALID_ARGUMENT;
            }
            // A separate copy: a failure on another thread replaces last_error,
            // not the text this caller is reading.
            std::lock_guard<std::mutex> lock(call.session->mutex);
            // The copy comes before c_str(), since assigning may move the buffer. The caller's
            // pointer holds until the next vyn_get_last_error or vyn_reset_session on this handle,
            // or until the session goes. With no failure so far the text is empty and the length
            // 0.
            call.session->reported_error = call.session->last_error;
            message->data = call.session->reported_error.c_str();
            message->length = call.session->reported_error.size();
            return VYN_SUCCESS;
        });
}
