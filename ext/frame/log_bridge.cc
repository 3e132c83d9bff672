#include "log_bridge.h"
#include "module.h"
#include "settings.h"

#include <atomic>
#include <pthread.h>

namespace {

std::atomic<bool> bridge_active{false};
/* The client keeps one registration per distinct callback; its id is what
 * shutdown gives back, since the client outlives the unloaded module. */
std::atomic<vyn_log_callback_id_t> bridge_id{0};
#ifndef ZTS
pthread_t engine_thread;
#endif

/* The engine's context of the calling thread, if the engine knows it. */
bool on_engine_thread() {
#ifdef ZTS
    if (tsrm_get_ls_cache() == nullptr) {
        return false;
    }
#ifdef COMPILE_DL_VYNBASE
    ZEND_TSRMLS_CACHE_UPDATE();
#endif
    return true;
#else
    return pthread_equal(pthread_self(), engine_thread) != 0;
#endif
}

void print_line(const char *name, const vyn_log_time_t *time, const char *message) {
    /* The client library is below us on the stack: a bailout must not unwind
     * through it. Hold it back and let the module raise it once the call has
     * returned. */
    zend_try {
        php_printf("vyn: %02ld/%02ld/%04ld-%02ld:%02ld:%02ld %s: %s\n", (long)time->month,
                   (long)time->day, (long)time->year, (long)time->hour, (long)time->minute,
                   (long)time->second, name, message);
    }
    zend_catch {
        VYNBASE_G(bailout_pending) = 1;
    }
    zend_end_try();
}

extern "C" void log_bridge(int32_t level, const vyn_log_time_t *time, uint64_t, uint64_t,
                           const char *message) {
    if (!bridge_active.load(std::memory_order_acquire) || !on_engine_thread()) {
        return;
    }
    if (VYNBASE_G(tearing_down) || !(OG(flags) & PHP_OUTPUT_ACTIVATED)) {
        return; /* no request output to write to */
    }
    if (level < VYNBASE_G(log_level)) {
        return;
    }
    print_line(level_name(level), time, message ? message : "");
}

} // namespace

vyn_error_t register_log_bridge() {
    vyn_log_callback_id_t id = 0;
    vyn_error_t code = vyn_log_add_callback(log_bridge, &id);
    if (code == 0) {
        bridge_id.store(id, std::memory_order_release);
    }
    return code;
}

void log_bridge_set_active(bool active) {
#ifndef ZTS
    if (active) {
        engine_thread = pthread_self();
    }
#endif
    bridge_active.store(active, std::memory_order_release);
    if (!active) {
        if (vyn_log_callback_id_t id = bridge_id.exchange(0)) {
            vyn_log_remove_callback(id);
        }
    }
}
