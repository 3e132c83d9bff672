/* The public headers compiled as C, used through the shared library: the
 * test build's, and (without VYN_C_CLIENT_TEST_CONTROL) the one a user
 * installs, which has no test control. */
#include "vyn_api.h"
#ifdef VYN_C_CLIENT_TEST_CONTROL
#include "vyn_test.h"
#endif

#include <stdio.h>
#include <string.h>

/* These sizes are part of the binary interface that C callers compile against. A changed field or
   padding stops the build here instead of letting caller and library disagree on a layout. */
_Static_assert(sizeof(vyn_message_t) == 16, "vyn_message_t");
_Static_assert(sizeof(vyn_log_time_t) == 24, "vyn_log_time_t");
_Static_assert(sizeof(vyn_entry_metadata_t) == 96, "vyn_entry_metadata_t");
_Static_assert(sizeof(vyn_operation_t) == 88, "vyn_operation_t");
_Static_assert(sizeof(vyn_point_t) == 24, "vyn_point_t");
_Static_assert(sizeof(vyn_query_result_t) == 40, "vyn_query_result_t");
_Static_assert(sizeof(vyn_ts_column_t) == 24, "vyn_ts_column_t");

/* Failed checks are counted and the run goes on, so one run reports all of them; main turns the
   count into the exit status. */
static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "c_client: %s\n", what);
        ++failures;
    }
}

static int lines = 0;

static void count_line(int32_t level, const vyn_log_time_t *time, uint64_t pid, uint64_t tid,
                       const char *message) {
    (void)level;
    (void)time;
    (void)pid;
    (void)tid;
    (void)message;
    ++lines;
}

int main(void) {
    vyn_handle_t handle = vyn_open_tcp();
    vyn_message_t message;
    vyn_log_callback_id_t id = 0;

    check(strcmp(vyn_version(), "") != 0, "vyn_version is empty");
    check(strstr(vyn_build(), vyn_version()) != NULL, "vyn_build lacks the version");
    check(handle != NULL, "vyn_open_tcp gave null");
    /* Registered before the connect, so that the calls below have a callback to log to; the check
       on `lines` near the end relies on it. */
    check(vyn_log_add_callback(count_line, &id) == VYN_SUCCESS && id != 0, "add callback");
    check(vyn_connect(handle, "vyn+embedded://c-client") == VYN_SUCCESS, "vyn_connect");
    check(vyn_purge_all(handle, 5) == VYN_SUCCESS, "vyn_purge_all");
    /* The handle is already connected, so even the same URI must be refused. This failure also
       gives vyn_get_last_error something to report. */
    check(vyn_connect(handle, "vyn+embedded://c-client") == VYN_INVALID_STATE,
          "second vyn_connect");
    check(vyn_get_last_error(handle, NULL, &message) == VYN_SUCCESS && message.length > 0,
          "vyn_get_last_error");
    /* The address of a local variable was not handed out by the library, so the release must
       report it as unknown and leave it alone. */
    check(vyn_release(handle, &message) == VYN_UNKNOWN_POINTER, "vyn_release of a foreign pointer");
    vyn_close(handle);
#ifdef VYN_C_CLIENT_TEST_CONTROL
    check(vyn_test_open_handles() == 0, "handle still open after vyn_close");
#endif
    check(lines > 0, "no log line reached the callback");
    check(vyn_log_remove_callback(id) == VYN_SUCCESS, "remove callback");
    return failures == 0 ? 0 : 1;
}
