// libFuzzer target: the query language's parser on the raw bytes, and
// vyn_query on a NUL-terminated copy against a cluster holding two tables.
#include "query_parse.h"
#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs each input through two paths: the parser alone, then vyn_query on a cluster rebuilt from
// kSetup. The handle is opened once and shared by all inputs, so the rebuild is what keeps one
// input's changes from reaching the next. A result is read through and released, and the last
// error must be readable afterwards. A broken expectation aborts, which libFuzzer reports as a
// crash with its input.
vyn_handle_t handle = nullptr;

// Run in order, as the inserts need their tables. The rows of t cover NULLs, empty texts and
// blobs, the largest int64, a time before 1970, two equal timestamps and one out of order.
const char *const kSetup[] = {
    "CREATE TABLE t (d DOUBLE, i INT64, s STRING, b BLOB, ts TIMESTAMP)",
    "CREATE TABLE u (d DOUBLE, x STRING)",
    "INSERT INTO t ($timestamp, d, i, s, b, ts) VALUES (2026-12-22T10:00:00Z, 1.5, 3, 'a', "
    "x'00ff', 2026-01-01), (2026-12-22T10:30:00.5Z, NULL, -7, 'bc', NULL, NULL), "
    "(2026-12-22T09:00:00Z, -2, NULL, NULL, x'', 1969-12-31T23:59:59.5Z), "
    "(2026-12-22T10:30:00.5Z, 0, 9223372036854775807, '', x'41', now)",
    "INSERT INTO u ($timestamp, d, x) VALUES (2026-12-22T10:00:00Z, 4, 'u'), (now, NULL, NULL)",
};

void fail(const char *what) {
    std::fprintf(stderr, "query_fuzz: %s\n", what);
    std::abort();
}

// Each input starts from the same data, so a crash replays from its input.
void reset_cluster() {
    // The purge must take the tables away too, or the CREATE TABLE statements would fail on the
    // second input.
    if (vyn_purge_all(handle, 1) != VYN_SUCCESS) {
        fail("purge failed");
    }
    for (const char *statement : kSetup) {
        vyn_query_result_t *result = nullptr;
        // These statements must succeed without handing out a result.
        if (vyn_query(handle, statement, &result) != VYN_SUCCESS || result != nullptr) {
            fail(statement);
        }
    }
}

// Reads every byte the result points to, so a bad pointer shows.
void walk(const vyn_query_result_t &result) {
    // volatile keeps the compiler from dropping the reads, whose sum nobody uses.
    volatile unsigned sum = 0;
    for (uint64_t c = 0; c < result.column_count; ++c) {
        const vyn_column_name_t &name = result.column_names[c];
        // Runs one byte past the length on purpose, to touch the terminator: a name of length 1
        // reads indexes 0 and 1.
        for (uint64_t k = 0; k <= name.length; ++k) {
            sum = sum + static_cast<unsigned char>(name.data[k]);
        }
    }
    for (uint64_t r = 0; r < result.row_count; ++r) {
        for (uint64_t c = 0; c < result.column_count; ++c) {
            const vyn_point_t &point = result.rows[r][c];
            if (point.type == VYN_POINT_BLOB || point.type == VYN_POINT_STRING) {
                const char *data = static_cast<const char *>(point.value.bytes.data);
                if (data == nullptr) {
                    // Null data is accepted only with length 0.
                    if (point.value.bytes.length != 0) {
                        fail("null bytes with a length");
                    }
                    continue;
                }
                for (uint64_t k = 0; k <= point.value.bytes.length; ++k) {
                    sum = sum + static_cast<unsigned char>(data[k]);
                }
            } else if (point.type < VYN_POINT_DOUBLE || point.type > VYN_POINT_STRING) {
                fail("unknown point type");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    handle = vyn_open_tcp();
    if (vyn_connect(handle, "vyn+embedded://fuzz") != VYN_SUCCESS) {
        fail("connect failed");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The parser on exactly the given bytes: nothing beyond them is read.
    vyn::Statement statement;
    vyn::ParseError error;
    // The outcome is ignored, since any input may be invalid; only a crash or a sanitizer report
    // counts. The time is fixed so that parsing does not depend on the clock.
    vyn::parse_query(std::string_view(reinterpret_cast<const char *>(data), size),
                     vyn::Time{1800000000, 0}, statement, error);

    reset_cluster();
    // vyn_query stops at the first NUL, so for the three bytes a, NUL, b it sees only a, while the
    // parser above got all three.
    const std::string text(reinterpret_cast<const char *>(data), size);
    // Starts non-null, pointing at itself, so a failure that forgets to clear the out-pointer is
    // caught below.
    vyn_query_result_t *result = reinterpret_cast<vyn_query_result_t *>(&result);
    vyn_error_t code = vyn_query(handle, text.c_str(), &result);
    if (code != VYN_SUCCESS && result != nullptr) {
        fail("a failure left a result");
    }
    // Null is also fine after a success, as with the CREATE and INSERT statements of the setup.
    if (result != nullptr) {
        walk(*result);
        if (vyn_release(handle, result) != VYN_SUCCESS) {
            fail("the result could not be given back");
        }
    }
    vyn_message_t message{nullptr, 0};
    // Checked after successes as well: the text may be empty, but its pointer must not be null.
    if (vyn_get_last_error(handle, nullptr, &message) != VYN_SUCCESS || message.data == nullptr) {
        fail("no last error");
    }
    return 0;
}
