// vyn_test.h: entry control for tests. Not recorded, like the rest of it.
#include "release.h"
#include "session.h"
#include "engine.h"
#include "vyn_test.h"

using namespace vyn;

// Checks the handle, then the alias, then the connection; the first that fails decides the code,
// so a bad alias is reported even without an engine.
vyn_error_t vyn_test_set_entry_type(vyn_handle_t handle, const char *alias, int32_t type) {
    try {
        std::shared_ptr<Session> session = find_session(handle);
        if (!session) {
            return VYN_INVALID_HANDLE;
        }
        if (vyn_error_t refused = check_alias(alias)) {
            return refused;
        }
        // Held as a shared_ptr, so the engine outlives the call below.
        std::shared_ptr<Engine> engine = session_engine(*session);
        if (!engine) {
            return VYN_NOT_CONNECTED;
        }
        return engine->force_entry_type(alias, type);
    } catch (const std::bad_alloc &) {
        return VYN_NO_MEMORY;
    } catch (...) {
        return VYN_INTERNAL_ERROR;
    }
}
