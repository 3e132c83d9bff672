/* The client library, as the module sees it. */
#ifndef VYN_CLIENT_H
#define VYN_CLIENT_H

#include <vyn_api.h>

#include <cstddef>

/*
 * The records the module reads and writes, checked against the layout the
 * header documents: a build against another copy of the library (an older
 * install, a different packaging) fails here rather than reading the wrong
 * bytes.
 */
#define VYN_AT(type, member, offset)                                                               \
    static_assert(offsetof(type, member) == (offset), #type "." #member " moved")
#define VYN_SIZE(type, size) static_assert(sizeof(type) == (size), "size of " #type " changed")

VYN_SIZE(vyn_message_t, 16);
VYN_AT(vyn_message_t, length, 8);

VYN_SIZE(vyn_log_time_t, 24);
VYN_AT(vyn_log_time_t, month, 4);
VYN_AT(vyn_log_time_t, second, 20);

VYN_SIZE(vyn_time_t, 16);
VYN_AT(vyn_time_t, nanoseconds, 8);

VYN_SIZE(vyn_entry_metadata_t, 96);
VYN_AT(vyn_entry_metadata_t, entry_type, 48);
VYN_AT(vyn_entry_metadata_t, expiry, 80);

VYN_SIZE(vyn_operation_t, 88);
VYN_AT(vyn_operation_t, alias, 8);
VYN_AT(vyn_operation_t, result_code, 16);
VYN_AT(vyn_operation_t, op.read.returned_bytes, 24);
VYN_AT(vyn_operation_t, op.read.returned_length, 32);
VYN_AT(vyn_operation_t, op.read.content_bytes, 40);
VYN_AT(vyn_operation_t, op.read.content_length, 48);
VYN_AT(vyn_operation_t, op.read.u.expiry_ms, 56);
VYN_AT(vyn_operation_t, op.read.u.cas.comparand_bytes, 56);
VYN_AT(vyn_operation_t, op.read.u.cas.comparand_length, 64);
VYN_AT(vyn_operation_t, op.read.u.cas.expiry_ms, 80);
VYN_AT(vyn_operation_t, op.write.content_bytes, 24);
VYN_AT(vyn_operation_t, op.write.content_length, 32);
VYN_AT(vyn_operation_t, op.write.expiry_ms, 40);

VYN_SIZE(vyn_point_t, 24);
VYN_AT(vyn_point_t, value, 8);
VYN_AT(vyn_point_t, value.bytes.length, 16);

VYN_SIZE(vyn_column_name_t, 16);
VYN_AT(vyn_column_name_t, length, 8);

VYN_SIZE(vyn_query_result_t, 40);
VYN_AT(vyn_query_result_t, column_count, 8);
VYN_AT(vyn_query_result_t, rows, 16);
VYN_AT(vyn_query_result_t, row_count, 24);
VYN_AT(vyn_query_result_t, scanned_point_count, 32);

VYN_SIZE(vyn_ts_column_t, 24);
VYN_AT(vyn_ts_column_t, column, 8);
VYN_AT(vyn_ts_column_t, reserved, 16);

#undef VYN_AT
#undef VYN_SIZE

#endif
