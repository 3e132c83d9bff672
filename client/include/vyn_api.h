/*
 * vyn_api: the vynbase client library.
 *
 * Plain C interface. Every function may be called from any thread on any
 * handle; no C++ exception ever leaves it. Texts passed in are NUL-terminated
 * unless a length travels beside them. Buffers and arrays handed out belong to
 * the library until they are given back with vyn_release().
 *
 * All records use the x86-64 little-endian layout noted beside each of them.
 */
#ifndef VYN_API_H
#define VYN_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define VYN_API __attribute__((visibility("default")))
#else
#define VYN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Handles and codes -------------------------------------------------- */

/* Opaque connection handle made by vyn_open_tcp(). */
typedef struct vyn_session *vyn_handle_t;

/* Opaque client-side time-series batch table. */
typedef struct vyn_batch_table *vyn_batch_table_t;

/*
 * 32-bit status: 0 is success. Bits 28-31 give the origin, bits 24-27 the
 * severity; a code with severity 0 is an informational answer.
 */
typedef uint32_t vyn_error_t;

#define VYN_ORIGIN_MASK 0xF0000000u
#define VYN_SEVERITY_MASK 0x0F000000u
#define VYN_ORIGIN_PROTOCOL 0xA0000000u
#define VYN_ORIGIN_OPERATION 0xB0000000u
#define VYN_ORIGIN_INPUT 0xC0000000u
#define VYN_ORIGIN_CONNECTION 0xD0000000u
#define VYN_ORIGIN_SYSTEM 0xE0000000u

/* Codes the library produces. */
#define VYN_SUCCESS 0x00000000u
#define VYN_CREATED 0xB0000032u           /* update created the entry */
#define VYN_UNMATCHED_CONTENT 0xB000001Eu /* comparand did not match */
#define VYN_TAG_ALREADY_SET 0xB0000029u   /* entry already carries the tag */
#define VYN_TAG_NOT_SET 0xB000002Au       /* entry does not carry the tag */
#define VYN_ALIAS_NOT_FOUND 0xB1000008u
#define VYN_ALIAS_ALREADY_EXISTS 0xB1000009u
#define VYN_INCOMPATIBLE_TYPE 0xB1000022u
#define VYN_CONTAINER_EMPTY 0xB1000023u
#define VYN_OPERATION_DISABLED 0xB200002Eu
#define VYN_OVERFLOW 0xB1000024u
#define VYN_UNDERFLOW 0xB1000025u
#define VYN_OUT_OF_BOUNDS 0xB1000019u
#define VYN_INVALID_STATE 0xB1000027u
#define VYN_INVALID_ARGUMENT 0xC2000002u
#define VYN_INVALID_HANDLE 0xC200000Cu
#define VYN_UNKNOWN_POINTER 0xC2000010u
#define VYN_ALIAS_TOO_LONG 0xC2000013u
#define VYN_INVALID_QUERY 0xC2000016u
#define VYN_INVALID_URI 0xC2000018u
#define VYN_RESERVED_ALIAS 0xC2000019u
#define VYN_NOT_CONNECTED 0xD2000004u
#define VYN_CONNECTION_REFUSED 0xD200000Bu
#define VYN_TIMEOUT 0xD200000Fu
#define VYN_PROTOCOL_ERROR 0xA2000005u
#define VYN_NO_MEMORY 0xE2000001u
#define VYN_INTERNAL_ERROR 0xE2000003u

/* ---- Records ------------------------------------------------------------ */

/* Last error text of a handle (16 bytes). The text stays the library's. */
typedef struct vyn_message {
    const char *data; /* 0 */
    uint64_t length;  /* 8 */
} vyn_message_t;

/* Time of a log line, UTC (24 bytes). */
typedef struct vyn_log_time {
    int32_t year;   /* 0 */
    int32_t month;  /* 4: 1-12 */
    int32_t day;    /* 8: 1-31 */
    int32_t hour;   /* 12 */
    int32_t minute; /* 16 */
    int32_t second; /* 20 */
} vyn_log_time_t;

/* Log levels. */
#define VYN_LOG_DETAILED 100
#define VYN_LOG_DEBUG 200
#define VYN_LOG_INFO 300
#define VYN_LOG_WARNING 400
#define VYN_LOG_ERROR 500
#define VYN_LOG_PANIC 600

/*
 * Log callback: level, time, process id, thread id, text. Called on the
 * thread whose call produced the line (or on a library thread for work that
 * runs in the background).
 */
typedef void (*vyn_log_callback_t)(int32_t level, const vyn_log_time_t *time, uint64_t pid,
                                   uint64_t tid, const char *message);
typedef uint64_t vyn_log_callback_id_t;

/* Entry kinds. */
#define VYN_ENTRY_BLOB 0
#define VYN_ENTRY_INTEGER 1
#define VYN_ENTRY_TAG 3
#define VYN_ENTRY_TIMESERIES 6

/* Metadata of an entry (96 bytes). */
typedef struct vyn_entry_metadata {
    uint64_t id[4];          /* 0: stable 256-bit identifier of the alias */
    uint64_t content_size;   /* 32: blob length, 8 for integers, 0 otherwise */
    int64_t modification_ms; /* 40: last write, ms since the epoch */
    int32_t entry_type;      /* 48: VYN_ENTRY_* */
    uint32_t tag_count;      /* 52 */
    int64_t creation_ms;     /* 56: creation, ms since the epoch */
    int64_t reserved[2];     /* 64 */
    int32_t expiry_stamp;    /* 80: expiry in s since the epoch, 0 = none */
    uint32_t reserved2;      /* 84 */
    int64_t expiry_ms;       /* 88: expiry in ms since the epoch, 0 = none */
} vyn_entry_metadata_t;

/* Batch operation kinds. */
#define VYN_OP_BLOB_GET 0
#define VYN_OP_BLOB_PUT 1
#define VYN_OP_BLOB_UPDATE 2
#define VYN_OP_BLOB_CAS 4
#define VYN_OP_BLOB_GET_AND_UPDATE 5

/* One batch operation (88 bytes). */
typedef struct vyn_operation {
    int32_t kind;            /* 0: VYN_OP_* */
    uint32_t reserved0;      /* 4 */
    const char *alias;       /* 8 */
    vyn_error_t result_code; /* 16: written by vyn_run_batch */
    uint32_t reserved1;      /* 20 */
    union {
        /* get, compare-and-swap, get-and-update */
        struct {
            const void *returned_bytes; /* 24 */
            uint64_t returned_length;   /* 32 */
            const void *content_bytes;  /* 40: cas, get-and-update */
            uint64_t content_length;    /* 48 */
            union {
                int64_t expiry_ms; /* 56: get-and-update */
                struct {
                    const void *comparand_bytes; /* 56: cas */
                    uint64_t comparand_length;   /* 64 */
                    uint64_t reserved;           /* 72 */
                    int64_t expiry_ms;           /* 80 */
                } cas;
            } u;
        } read;
        /* put, update */
        struct {
            const void *content_bytes; /* 24 */
            uint64_t content_length;   /* 32 */
            int64_t expiry_ms;         /* 40 */
            uint64_t reserved[5];      /* 48 */
        } write;
    } op;
} vyn_operation_t;

/* A point in time: seconds and nanoseconds (16 bytes). */
typedef struct vyn_time {
    int64_t seconds;     /* 0 */
    int64_t nanoseconds; /* 8 */
} vyn_time_t;

/* Both fields at INT64_MIN: no value. */
#define VYN_TIME_NONE_SECONDS INT64_MIN

/* Query point types. */
#define VYN_POINT_NONE (-1)
#define VYN_POINT_DOUBLE 0
#define VYN_POINT_BLOB 1
#define VYN_POINT_INT64 2
#define VYN_POINT_TIMESTAMP 3
#define VYN_POINT_COUNT 4
#define VYN_POINT_STRING 5

/* One cell of a query result (24 bytes). */
typedef struct vyn_point {
    int32_t type;      /* 0: VYN_POINT_* */
    uint32_t reserved; /* 4 */
    union {
        double d;  /* 8 */
        int64_t i; /* 8 */
        uint64_t count;
        vyn_time_t t;
        struct {
            const void *data; /* 8 */
            uint64_t length;  /* 16 */
        } bytes;
    } value;
} vyn_point_t;

/* A column name of a query result (16 bytes). */
typedef struct vyn_column_name {
    const char *data; /* 0 */
    uint64_t length;  /* 8 */
} vyn_column_name_t;

/* A query result (40 bytes); given back with vyn_release(). */
typedef struct vyn_query_result {
    const vyn_column_name_t *column_names; /* 0 */
    uint64_t column_count;                 /* 8 */
    const vyn_point_t *const *rows;        /* 16: row_count rows of column_count points */
    uint64_t row_count;                    /* 24 */
    uint64_t scanned_point_count;          /* 32 */
} vyn_query_result_t;

/* A column of a time-series batch table (24 bytes). */
typedef struct vyn_ts_column {
    const char *timeseries; /* 0 */
    const char *column;     /* 8 */
    uint64_t reserved;      /* 16: ignored */
} vyn_ts_column_t;

/* ---- Library ------------------------------------------------------------ */

VYN_API const char *vyn_version(void);
VYN_API const char *vyn_build(void);
/* English text of a code; never null, never to be released. */
VYN_API const char *vyn_error(vyn_error_t code);

/* ---- Connection --------------------------------------------------------- */

VYN_API vyn_handle_t vyn_open_tcp(void);
/* uri: vyn://HOST:PORT[,HOST:PORT...] */
VYN_API vyn_error_t vyn_connect(vyn_handle_t handle, const char *uri);
/* Closes the handle and gives back everything still held through it. */
VYN_API void vyn_close(vyn_handle_t handle);
VYN_API vyn_error_t vyn_option_set_user_credentials(vyn_handle_t handle, const char *user_name,
                                                    const char *secret_key);
VYN_API vyn_error_t vyn_option_set_cluster_public_key(vyn_handle_t handle, const char *public_key);
/* Removes every entry of the cluster. timeout in seconds. */
VYN_API vyn_error_t vyn_purge_all(vyn_handle_t handle, int32_t timeout);
/* Text of the handle's last failure; empty when there was none.
 * reserved must be null. The text stays valid until the handle's next call. */
VYN_API vyn_error_t vyn_get_last_error(vyn_handle_t handle, void *reserved, vyn_message_t *message);

/* Registers a log callback. Registering the same callback again changes
 * nothing: each line reaches each distinct callback once. */
VYN_API vyn_error_t vyn_log_add_callback(vyn_log_callback_t callback, vyn_log_callback_id_t *id);
VYN_API vyn_error_t vyn_log_remove_callback(vyn_log_callback_id_t id);

/* Gives back any buffer, name array, query result, operation array (its
 * returned contents) or batch table the library handed out. Unknown or null
 * pointers are refused with VYN_UNKNOWN_POINTER and change nothing. */
VYN_API vyn_error_t vyn_release(vyn_handle_t handle, const void *pointer);

/* ---- Entries and tags --------------------------------------------------- */

VYN_API vyn_error_t vyn_remove(vyn_handle_t handle, const char *alias);
VYN_API vyn_error_t vyn_get_metadata(vyn_handle_t handle, const char *alias,
                                     vyn_entry_metadata_t *metadata);
VYN_API vyn_error_t vyn_expires_at(vyn_handle_t handle, const char *alias, int64_t expiry_ms);
VYN_API vyn_error_t vyn_expires_from_now(vyn_handle_t handle, const char *alias, int64_t expiry_ms);
VYN_API vyn_error_t vyn_attach_tag(vyn_handle_t handle, const char *alias, const char *tag);
VYN_API vyn_error_t vyn_attach_tags(vyn_handle_t handle, const char *alias, const char *const *tags,
                                    uint64_t count);
VYN_API vyn_error_t vyn_detach_tag(vyn_handle_t handle, const char *alias, const char *tag);
VYN_API vyn_error_t vyn_has_tag(vyn_handle_t handle, const char *alias, const char *tag);
VYN_API vyn_error_t vyn_get_tags(vyn_handle_t handle, const char *alias, const char *const **tags,
                                 uint64_t *count);
VYN_API vyn_error_t vyn_get_tagged(vyn_handle_t handle, const char *tag,
                                   const char *const **aliases, uint64_t *count);

/* ---- Blobs -------------------------------------------------------------- */

VYN_API vyn_error_t vyn_blob_put(vyn_handle_t handle, const char *alias, const void *content,
                                 uint64_t content_length, int64_t expiry_ms);
VYN_API vyn_error_t vyn_blob_update(vyn_handle_t handle, const char *alias, const void *content,
                                    uint64_t content_length, int64_t expiry_ms);
VYN_API vyn_error_t vyn_blob_get(vyn_handle_t handle, const char *alias, const void **content,
                                 uint64_t *content_length);
VYN_API vyn_error_t vyn_blob_get_and_remove(vyn_handle_t handle, const char *alias,
                                            const void **content, uint64_t *content_length);
VYN_API vyn_error_t vyn_blob_get_and_update(vyn_handle_t handle, const char *alias,
                                            const void *content, uint64_t content_length,
                                            int64_t expiry_ms, const void **old_content,
                                            uint64_t *old_content_length);
VYN_API vyn_error_t vyn_blob_compare_and_swap(vyn_handle_t handle, const char *alias,
                                              const void *content, uint64_t content_length,
                                              const void *comparand, uint64_t comparand_length,
                                              int64_t expiry_ms, const void **current_content,
                                              uint64_t *current_content_length);
VYN_API vyn_error_t vyn_blob_remove_if(vyn_handle_t handle, const char *alias,
                                       const void *comparand, uint64_t comparand_length);

/* ---- Integers ----------------------------------------------------------- */

VYN_API vyn_error_t vyn_int_put(vyn_handle_t handle, const char *alias, int64_t value,
                                int64_t expiry_ms);
VYN_API vyn_error_t vyn_int_update(vyn_handle_t handle, const char *alias, int64_t value,
                                   int64_t expiry_ms);
VYN_API vyn_error_t vyn_int_get(vyn_handle_t handle, const char *alias, int64_t *value);
VYN_API vyn_error_t vyn_int_add(vyn_handle_t handle, const char *alias, int64_t addend,
                                int64_t *result);

/* ---- Batches ------------------------------------------------------------ */

/* Sets every record to a neutral state. */
VYN_API vyn_error_t vyn_init_operations(vyn_operation_t *operations, uint64_t count);
/* Runs the records in order; returns how many succeeded. Returned contents
 * are attached to the array and given back by vyn_release(handle, array). */
VYN_API uint64_t vyn_run_batch(vyn_handle_t handle, vyn_operation_t *operations, uint64_t count);

/* ---- Queries ------------------------------------------------------------ */

VYN_API vyn_error_t vyn_query(vyn_handle_t handle, const char *query, vyn_query_result_t **result);

/* ---- Time-series batch table -------------------------------------------- */

VYN_API vyn_error_t vyn_ts_batch_table_init(vyn_handle_t handle, const vyn_ts_column_t *columns,
                                            uint64_t column_count, vyn_batch_table_t *table);
VYN_API vyn_error_t vyn_ts_batch_start_row(vyn_batch_table_t table, const vyn_time_t *timestamp);
VYN_API vyn_error_t vyn_ts_batch_row_set_blob(vyn_batch_table_t table, uint64_t index,
                                              const void *content, uint64_t content_length);
VYN_API vyn_error_t vyn_ts_batch_row_set_string(vyn_batch_table_t table, uint64_t index,
                                                const char *content, uint64_t content_length);
VYN_API vyn_error_t vyn_ts_batch_row_set_double(vyn_batch_table_t table, uint64_t index,
                                                double value);
VYN_API vyn_error_t vyn_ts_batch_row_set_int64(vyn_batch_table_t table, uint64_t index,
                                               int64_t value);
VYN_API vyn_error_t vyn_ts_batch_row_set_timestamp(vyn_batch_table_t table, uint64_t index,
                                                   const vyn_time_t *value);
VYN_API vyn_error_t vyn_ts_batch_push(vyn_batch_table_t table);
VYN_API vyn_error_t vyn_ts_batch_push_async(vyn_batch_table_t table);

#ifdef __cplusplus
}
#endif

#endif /* VYN_API_H */
