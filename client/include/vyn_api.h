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
#define VYN_ACCESS_DENIED 0xB2000033u /* the user's rights do not allow the operation */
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
#define VYN_EMPTY_ALIAS 0xC200001Au         /* a null alias is VYN_INVALID_ARGUMENT */
#define VYN_EXPIRY_IN_PAST 0xC200001Bu      /* a non-zero expiry before now */
#define VYN_OPERATION_NOT_RUN 0xB1000030u   /* a batch record no run has carried out */
#define VYN_UNKNOWN_COLUMN 0xC2000020u      /* a query or batch table names no such column */
#define VYN_TYPE_MISMATCH 0xC2000021u       /* a query value or function does not fit a column */
#define VYN_EMPTY_RANGE 0xC2000022u         /* a query range whose end is not after its start */
#define VYN_COLUMN_OUT_OF_RANGE 0xC2000023u /* a batch table column index out of range */
#define VYN_NOT_CONNECTED 0xD2000004u
#define VYN_CONNECTION_REFUSED 0xD200000Bu
#define VYN_AUTHENTICATION_REQUIRED 0xD2000011u /* the cluster wants credentials first */
#define VYN_AUTHENTICATION_FAILED 0xD2000012u   /* user name or secret refused, or user disabled */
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

/* A point in time: seconds and nanoseconds (16 bytes). */
typedef struct vyn_time {
    int64_t seconds;     /* 0 */
    int64_t nanoseconds; /* 8 */
} vyn_time_t;

/* Both fields at INT64_MIN: no value. */
#define VYN_TIME_NONE_SECONDS INT64_MIN

/*
 * Metadata of an entry (96 bytes). Counts of tags leave out tags and entries
 * that have expired but are not reclaimed yet.
 */
typedef struct vyn_entry_metadata {
    uint64_t id[4];          /* 0: 256-bit identifier, the same for an alias on every cluster */
    uint64_t content_size;   /* 32: blob length, 8 for integers, 0 otherwise */
    int64_t modification_ms; /* 40: last change of the content, ms since the epoch */
    int32_t entry_type;      /* 48: VYN_ENTRY_* */
    uint32_t tag_count;      /* 52: tags the entry carries */
    int64_t creation_ms;     /* 56: creation, ms since the epoch */
    uint64_t tagged_count;   /* 64: tag entries: entries carrying the tag; 0 otherwise */
    uint64_t reserved;       /* 72: zero */
    vyn_time_t expiry;       /* 80: absolute expiry since the epoch; both zero for none */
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
/* On a networked cluster the handle acts as that user from now on, on every
 * node, and the credentials are tried at once: VYN_AUTHENTICATION_FAILED
 * when refused. Empty texts forget them. */
VYN_API vyn_error_t vyn_option_set_user_credentials(vyn_handle_t handle, const char *user_name,
                                                    const char *secret_key);
/* VYN_OPERATION_DISABLED on a cluster that has no public key to check. */
VYN_API vyn_error_t vyn_option_set_cluster_public_key(vyn_handle_t handle, const char *public_key);
/* Puts the handle back to a fresh connection's state, keeping its
 * connection: no credentials, no public key, an empty last error. Costs
 * nothing on a handle that has none of them. */
VYN_API vyn_error_t vyn_reset_session(vyn_handle_t handle);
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

/*
 * Rules of every entry call below:
 * - An alias (or tag name) is a non-empty text: null is VYN_INVALID_ARGUMENT,
 *   empty VYN_EMPTY_ALIAS. A null out-pointer is VYN_INVALID_ARGUMENT, as is
 *   a null content or comparand with a non-zero length (null with length 0
 *   is empty content).
 * - Expiries are absolute, ms since the Unix epoch; 0 means none. A non-zero
 *   expiry before now is refused with VYN_EXPIRY_IN_PAST. A write with
 *   expiry 0 leaves the entry without one.
 * - An entry whose expiry has come is absent for every call; its memory is
 *   reclaimed by the next entry call on the cluster.
 * - A call on an entry of another kind than it handles gives
 *   VYN_INCOMPATIBLE_TYPE and changes nothing.
 * - Out-pointers are cleared first, so after a failure they are null/0.
 *   Contents handed out may hold any byte, are followed by one NUL beyond
 *   their length, are never null (also when empty) and stay valid until
 *   given back with vyn_release(); vyn_close() gives back what is left.
 */

/* Removes an entry of any kind. A removed tag is detached from every entry;
 * a removed entry is dropped from every tag it carried. */
VYN_API vyn_error_t vyn_remove(vyn_handle_t handle, const char *alias);
VYN_API vyn_error_t vyn_get_metadata(vyn_handle_t handle, const char *alias,
                                     vyn_entry_metadata_t *metadata);
/* expiry_ms 0 removes the expiry. */
VYN_API vyn_error_t vyn_expires_at(vyn_handle_t handle, const char *alias, int64_t expiry_ms);
/* expiry_ms from now, 0 or more (0: expires at once); negative is
 * VYN_EXPIRY_IN_PAST, a sum beyond the range of int64_t VYN_INVALID_ARGUMENT. */
VYN_API vyn_error_t vyn_expires_from_now(vyn_handle_t handle, const char *alias, int64_t expiry_ms);

/*
 * Tags are entries of kind VYN_ENTRY_TAG; attaching one makes it when it does
 * not exist. A tag name that is an entry of another kind gives
 * VYN_INCOMPATIBLE_TYPE to every tag call. A missing entry (alias) gives
 * VYN_ALIAS_NOT_FOUND.
 */
/* VYN_TAG_ALREADY_SET when the entry already carries the tag. */
VYN_API vyn_error_t vyn_attach_tag(vyn_handle_t handle, const char *alias, const char *tag);
/* All or nothing: nothing is attached unless every tag can be. A tag the
 * entry already carries, or named twice in the list, gives
 * VYN_TAG_ALREADY_SET. count 0 attaches nothing and succeeds when the entry
 * exists. */
VYN_API vyn_error_t vyn_attach_tags(vyn_handle_t handle, const char *alias, const char *const *tags,
                                    uint64_t count);
/* VYN_TAG_NOT_SET when the entry does not carry the tag (also when no such
 * tag exists). */
VYN_API vyn_error_t vyn_detach_tag(vyn_handle_t handle, const char *alias, const char *tag);
/* 0 when the entry carries the tag, VYN_TAG_NOT_SET when not. */
VYN_API vyn_error_t vyn_has_tag(vyn_handle_t handle, const char *alias, const char *tag);
/*
 * Names, sorted by their bytes, as an array of `count` texts followed by a
 * null pointer. The array is handed out also when count is 0, and is given
 * back whole with vyn_release(handle, array).
 */
VYN_API vyn_error_t vyn_get_tags(vyn_handle_t handle, const char *alias, const char *const **tags,
                                 uint64_t *count);
/* The entries carrying a tag; VYN_ALIAS_NOT_FOUND when the tag does not exist. */
VYN_API vyn_error_t vyn_get_tagged(vyn_handle_t handle, const char *tag,
                                   const char *const **aliases, uint64_t *count);

/* ---- Blobs -------------------------------------------------------------- */

/* VYN_ALIAS_ALREADY_EXISTS when the alias exists, whatever its kind. */
VYN_API vyn_error_t vyn_blob_put(vyn_handle_t handle, const char *alias, const void *content,
                                 uint64_t content_length, int64_t expiry_ms);
/* Replaces the content (0) or creates the entry (VYN_CREATED). */
VYN_API vyn_error_t vyn_blob_update(vyn_handle_t handle, const char *alias, const void *content,
                                    uint64_t content_length, int64_t expiry_ms);
VYN_API vyn_error_t vyn_blob_get(vyn_handle_t handle, const char *alias, const void **content,
                                 uint64_t *content_length);
VYN_API vyn_error_t vyn_blob_get_and_remove(vyn_handle_t handle, const char *alias,
                                            const void **content, uint64_t *content_length);
/* Replaces the content and expiry of an existing blob; hands out the old content. */
VYN_API vyn_error_t vyn_blob_get_and_update(vyn_handle_t handle, const char *alias,
                                            const void *content, uint64_t content_length,
                                            int64_t expiry_ms, const void **old_content,
                                            uint64_t *old_content_length);
/* When the content equals the comparand, replaces content and expiry and
 * answers 0 with *current_content null; otherwise changes nothing, hands out
 * the current content and answers VYN_UNMATCHED_CONTENT. */
VYN_API vyn_error_t vyn_blob_compare_and_swap(vyn_handle_t handle, const char *alias,
                                              const void *content, uint64_t content_length,
                                              const void *comparand, uint64_t comparand_length,
                                              int64_t expiry_ms, const void **current_content,
                                              uint64_t *current_content_length);
/* Removes the blob when its content equals the comparand (0); otherwise
 * VYN_UNMATCHED_CONTENT. */
VYN_API vyn_error_t vyn_blob_remove_if(vyn_handle_t handle, const char *alias,
                                       const void *comparand, uint64_t comparand_length);

/* ---- Integers ----------------------------------------------------------- */

/* Signed 64-bit values; put and update answer as for blobs. */
VYN_API vyn_error_t vyn_int_put(vyn_handle_t handle, const char *alias, int64_t value,
                                int64_t expiry_ms);
VYN_API vyn_error_t vyn_int_update(vyn_handle_t handle, const char *alias, int64_t value,
                                   int64_t expiry_ms);
VYN_API vyn_error_t vyn_int_get(vyn_handle_t handle, const char *alias, int64_t *value);
/* Adds to an existing integer and gives the new value; keeps its expiry. A
 * sum beyond int64_t is refused with VYN_OVERFLOW (or VYN_UNDERFLOW below
 * it) and changes nothing. */
VYN_API vyn_error_t vyn_int_add(vyn_handle_t handle, const char *alias, int64_t addend,
                                int64_t *result);

/* ---- Batches ------------------------------------------------------------ */

/* Zeroes every record and sets its result_code to VYN_OPERATION_NOT_RUN; the
 * caller then writes kind, alias and arguments. Null records with count 0
 * are fine; with a count, VYN_INVALID_ARGUMENT. */
VYN_API vyn_error_t vyn_init_operations(vyn_operation_t *operations, uint64_t count);
/*
 * Carries out the records in order, all at once with respect to other calls,
 * with the rules of the single blob calls, and writes each record's
 * result_code. get, get-and-update and compare-and-swap (on
 * VYN_UNMATCHED_CONTENT only) set returned_bytes/returned_length, which are
 * otherwise null/0. A record of another kind, or with a null or empty alias,
 * gets an input code and the others still run.
 *
 * Returns how many records got 0 or VYN_CREATED. When the whole batch is
 * refused (bad handle, not connected) every record gets that code and 0 is
 * returned.
 *
 * The returned contents of a run are attached to the array, not to the
 * records: once the handle has run the array, vyn_release(handle, operations)
 * gives them all back (vyn_close() does too), also when nothing came back.
 * Running the same array again gives back first what the previous run
 * attached. The records themselves stay the caller's.
 */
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
/* Waits for the table's asynchronous pushes first; the first of them that
 * failed (not yet reported) is its failure, and its own rows stay. */
VYN_API vyn_error_t vyn_ts_batch_push(vyn_batch_table_t table);
/* Queues the rows; an earlier asynchronous push that failed, not yet
 * reported, is its failure instead, and the rows stay. */
VYN_API vyn_error_t vyn_ts_batch_push_async(vyn_batch_table_t table);

#ifdef __cplusplus
}
#endif

#endif /* VYN_API_H */
