/*
 * Test control of the vyn_api client library.
 *
 * For test programs and the test-only PHP extension; production code never
 * includes this header. Everything here is thread-safe.
 */
#ifndef VYN_TEST_H
#define VYN_TEST_H

#include "vyn_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of a recorded argument. */
#define VYN_TEST_ARG_NULL 0  /* a null pointer */
#define VYN_TEST_ARG_TEXT 1  /* NUL-terminated text: bytes/length as read */
#define VYN_TEST_ARG_BYTES 2 /* bytes with the length that came beside them */
#define VYN_TEST_ARG_INT 3   /* signed integer (expiries in ms, values) */
#define VYN_TEST_ARG_UINT 4  /* unsigned integer (counts, lengths, codes) */
#define VYN_TEST_ARG_DOUBLE 5
#define VYN_TEST_ARG_HANDLE 6  /* a handle: u is its serial number, 0 unknown */
#define VYN_TEST_ARG_POINTER 7 /* any other pointer: u is its address */
#define VYN_TEST_ARG_LIST 8    /* items/item_count: a list or a record */
#define VYN_TEST_ARG_SECRET 9  /* a secret: only its length is kept */

typedef struct vyn_test_arg {
    const char *name;
    int32_t kind;
    int64_t i;
    uint64_t u;
    double d;
    const char *bytes; /* TEXT, BYTES: a copy, NUL-terminated */
    uint64_t length;   /* TEXT, BYTES, SECRET */
    const struct vyn_test_arg *items;
    uint64_t item_count;
} vyn_test_arg_t;

typedef struct vyn_test_call {
    const char *function;
    uint64_t thread; /* vyn_test_thread_id() of the caller */
    /* The code returned, 0 for functions without one; for vyn_run_batch the
     * code every record got when the whole batch was refused or injected. */
    vyn_error_t result;
    const vyn_test_arg_t *args;
    uint64_t arg_count;
} vyn_test_call_t;

typedef struct vyn_test_calls vyn_test_calls_t;

/* Recording is off until switched on; switching it on clears the log. */
VYN_API void vyn_test_record(int on);
VYN_API void vyn_test_clear_calls(void);
/* A snapshot of the calls recorded so far, oldest first. */
VYN_API vyn_test_calls_t *vyn_test_take_calls(void);
VYN_API uint64_t vyn_test_calls_count(const vyn_test_calls_t *calls);
VYN_API const vyn_test_call_t *vyn_test_calls_at(const vyn_test_calls_t *calls, uint64_t index);
VYN_API void vyn_test_calls_free(vyn_test_calls_t *calls);

/* Small number naming the calling thread, stable for its life. */
VYN_API uint64_t vyn_test_thread_id(void);

/*
 * The next `times` calls of `function` (its vyn_ name) return `code`.
 * With do_work 0 they return before doing anything; with 1 they do their work
 * and then report `code` instead of their own result.
 *
 * vyn_run_batch returns a count, not a code: an injected code is written to
 * every record's result_code and the call returns 0. With do_work 1 the
 * records run first, and the contents they return stay attached to the
 * array (give them back with vyn_release as after any run).
 */
VYN_API void vyn_test_inject(const char *function, vyn_error_t code, uint32_t times, int do_work);
VYN_API void vyn_test_clear_injections(void);

/* Buffers, arrays and results handed out and not yet given back. */
VYN_API uint64_t vyn_test_live_allocations(void);
/* Handles made by vyn_open_tcp and not yet closed. */
VYN_API uint64_t vyn_test_open_handles(void);
/* Distinct log callbacks registered. */
VYN_API uint64_t vyn_test_log_callbacks(void);
/* 1 when some open handle holds exactly these credentials. */
VYN_API int vyn_test_credentials_held(const char *user_name, const char *secret_key);

/*
 * Emits one log line to every callback, on the calling thread, or with
 * from_library_thread 1 on a thread of the library's own (the call waits for
 * it). time null means now.
 */
VYN_API void vyn_test_log(int32_t level, const vyn_log_time_t *time, const char *message,
                          int from_library_thread);

/*
 * Makes an entry of the handle's cluster report `type` as its kind (any
 * number, also one no call supports, e.g. 2 or 99), making an empty blob
 * first when the alias is missing. Content and tags stay as they are; calls
 * then treat the entry as being of that kind. VYN_INVALID_HANDLE,
 * VYN_NOT_CONNECTED, or the alias codes of vyn_api.h.
 */
VYN_API vyn_error_t vyn_test_set_entry_type(vyn_handle_t handle, const char *alias, int32_t type);

/*
 * Programmed query results. A description made of
 *   vyn_test_query_result_begin(code, has_result, scanned)
 *   vyn_test_query_result_column(name, length)    once per column
 *   vyn_test_query_result_row()                    then its cells:
 *   vyn_test_query_result_cell(type, word0, word1, bytes, length)
 *   vyn_test_query_result_end()
 * is queued; each vyn_query call whose handle is live and whose query and
 * result pointers are not null takes the oldest one instead of running its
 * text: it is recorded as usual, returns `code` (any code, also a success
 * or answer with severity 0) and sets *result to null (has_result 0) or to a
 * result handed out like a real one (counted in vyn_test_live_allocations,
 * given back by vyn_release or vyn_close; has_result 1, whatever the code).
 *
 * Everything is taken as raw data, so a result may hold what no query makes:
 * - a column name is `length` bytes copied from `name` (NUL bytes
 *   included) and NUL-terminated beyond them; a null name gives a null data
 *   pointer with that length;
 * - a cell of type VYN_POINT_BLOB or VYN_POINT_STRING copies `length`
 *   bytes from `bytes` into the result (NUL-terminated beyond them); null
 *   bytes give a null data pointer with that length;
 * - a cell of any other type (also unknown ones such as 7) has word0 as
 *   bytes 8-15 and word1 as bytes 16-23 of the point: the bits of a double,
 *   an int64, a count, or seconds and nanoseconds;
 * - a row with fewer cells than columns is padded with VYN_POINT_NONE cells,
 *   cells beyond the column count are dropped, a cell before any row is
 *   dropped.
 * begin discards a description not ended; column, row, cell and end outside
 * a description do nothing. Describe from one thread at a time.
 * vyn_test_query_result_clear and vyn_test_reset drop every queued result.
 */
VYN_API void vyn_test_query_result_begin(vyn_error_t code, int has_result, uint64_t scanned);
VYN_API void vyn_test_query_result_column(const char *name, uint64_t length);
VYN_API void vyn_test_query_result_row(void);
VYN_API void vyn_test_query_result_cell(int32_t type, uint64_t word0, uint64_t word1,
                                        const void *bytes, uint64_t length);
VYN_API void vyn_test_query_result_end(void);
VYN_API void vyn_test_query_result_clear(void);
/* Programmed results queued and not yet taken by vyn_query. */
VYN_API uint64_t vyn_test_query_results_pending(void);

/* Clears recording, injections, the log callbacks and programmed query results. */
VYN_API void vyn_test_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* VYN_TEST_H */
