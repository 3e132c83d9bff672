// One of the processes that push to one table at once in the concurrency
// test (RedisSeries.ProcessesPushingAtOnceLoseNoRow): pushes ROWS rows in
// PUSHES pushes of a batch table to columns v (INT64) and w (DOUBLE) of
// TABLE, v = INDEX * 1000000 + row and w = v, at times shared by every
// process, so that their blocks land in the same chunks.
//   vyn_series_pusher URI TABLE INDEX ROWS PUSHES
#include "vyn_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s URI TABLE INDEX ROWS PUSHES\n", argv[0]);
        return 2;
    }
    const long long index = std::atoll(argv[3]);
    const long long rows = std::atoll(argv[4]);
    const long long pushes = std::atoll(argv[5]);
    vyn_handle_t handle = vyn_open_tcp();
    auto fail = [&](const char *what, vyn_error_t code) {
        vyn_message_t message{nullptr, 0};
        vyn_get_last_error(handle, nullptr, &message);
        std::fprintf(stderr, "pusher %lld: %s: 0x%08X %.*s\n", index, what, code,
                     static_cast<int>(message.length), message.data ? message.data : "");
        vyn_close(handle);
        return 1;
    };
    if (vyn_error_t code = vyn_connect(handle, argv[1])) {
        return fail("connect", code);
    }
    const vyn_ts_column_t columns[] = {{argv[2], "v", 0}, {argv[2], "w", 0}};
    vyn_batch_table_t table = nullptr;
    if (vyn_error_t code = vyn_ts_batch_table_init(handle, columns, 2, &table)) {
        return fail("batch table", code);
    }
    const long long per_push = rows / pushes;
    for (long long r = 0; r < rows; ++r) {
        // A row every 100 ms from 2026-12-22T10:00:00Z.
        const vyn_time_t when{1797933600 + r / 10, (r % 10) * 100000000};
        vyn_ts_batch_start_row(table, &when);
        const long long value = index * 1000000 + r;
        vyn_ts_batch_row_set_int64(table, 0, value);
        vyn_ts_batch_row_set_double(table, 1, static_cast<double>(value));
        if ((r + 1) % per_push == 0 || r + 1 == rows) {
            if (vyn_error_t code = vyn_ts_batch_push(table)) {
                return fail("push", code);
            }
        }
    }
    vyn_release(handle, table);
    vyn_close(handle);
    return 0;
}
