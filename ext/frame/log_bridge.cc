#include "log_bridge.h"
#include "settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

/* Appends one formatted line. The client library is below us on the stack,
 * so nothing here may bail out: plain malloc, and a line that does not fit
 * in memory is dropped. */
void hold_line(const char *name, const vyn_log_time_t *time, const char *message) {
    static const char format[] = "vyn: %02ld/%02ld/%04ld-%02ld:%02ld:%02ld %s: %s\n";
    const long month = time->month, day = time->day, year = time->year, hour = time->hour,
               minute = time->minute, second = time->second;
    int length =
        snprintf(nullptr, 0, format, month, day, year, hour, minute, second, name, message);
    if (length <= 0) {
        return;
    }
    size_t needed = VYNBASE_G(held_length) + static_cast<size_t>(length) + 1;
    if (needed > VYNBASE_G(held_capacity)) {
        size_t capacity = VYNBASE_G(held_capacity) ? VYNBASE_G(held_capacity) : 256;
        while (capacity < needed) {
            capacity *= 2;
        }
        char *grown = static_cast<char *>(realloc(VYNBASE_G(held_lines), capacity));
        if (grown == nullptr) {
            return;
        }
        VYNBASE_G(held_lines) = grown;
        VYNBASE_G(held_capacity) = capacity;
    }
    snprintf(VYNBASE_G(held_lines) + VYNBASE_G(held_length), static_cast<size_t>(length) + 1,
             format, month, day, year, hour, minute, second, name, message);
    VYNBASE_G(held_length) += static_cast<size_t>(length);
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
    hold_line(level_name(level), time, message ? message : "");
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

namespace {

// Each held line through PHP's error log, which adds its own line end.
void log_each_line(char *lines, size_t length) {
    char *line = lines;
    char *end = lines + length;
    while (line < end) {
        char *newline = static_cast<char *>(memchr(line, '\n', end - line));
        if (newline == nullptr) {
            newline = end;
        }
        *newline = '\0';
        php_log_err(line);
        line = newline + 1;
    }
}

} // namespace

void write_held_lines() {
    const zend_bool was_in_method = VYNBASE_G(in_method);
    VYNBASE_G(in_method) = 1;
    while (VYNBASE_G(held_length) != 0) {
        /* Taken out first: what the handlers' own calls log starts anew. */
        char *lines = VYNBASE_G(held_lines);
        size_t length = VYNBASE_G(held_length);
        VYNBASE_G(held_lines) = nullptr;
        VYNBASE_G(held_length) = 0;
        VYNBASE_G(held_capacity) = 0;
        if (!VYNBASE_G(log_to_error_log) && !(OG(flags) & PHP_OUTPUT_ACTIVATED)) {
            free(lines);
            break;
        }
        zend_try {
            if (VYNBASE_G(log_to_error_log)) {
                log_each_line(lines, length);
            } else {
                PHPWRITE(lines, length);
            }
        }
        zend_catch {
            free(lines);
            drop_held_lines();
            VYNBASE_G(in_method) = 0;
            zend_bailout();
        }
        zend_end_try();
        free(lines);
    }
    VYNBASE_G(in_method) = was_in_method;
}

void drop_held_lines() {
    free(VYNBASE_G(held_lines));
    VYNBASE_G(held_lines) = nullptr;
    VYNBASE_G(held_length) = 0;
    VYNBASE_G(held_capacity) = 0;
}

void vynbase_write_held_log_lines() {
    write_held_lines_outside_methods();
}
