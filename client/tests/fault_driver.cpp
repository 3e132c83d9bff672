// Drives one handle through the fault tests (scripts/test-faults.sh), which
// break the cluster between and during its commands. Reads commands from
// stdin, one a line; answers each with one line.
//   connect URI
//   stream PREFIX MS     updates PREFIX-0, PREFIX-1... for MS milliseconds
//   check PREFIX         reads back what stream acknowledged
//   get ALIAS | put ALIAS VALUE
//   batch PREFIX COUNT   one batch of COUNT updates, then reads back the successes
//   pushes TABLE MS      pushes of 100 rows to a new TABLE, each in a second (a
//                        bucket) of its own, for MS milliseconds
//   checkpushes TABLE    counts the rows of each push pushes acknowledged
#include "vyn_api.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts on the steady clock, so a change of the system time during a run does not bend the
// durations. Parts of a millisecond are cut off: 1.9 ms gives 1.
long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Copies the text by its given length and turns a null text into an empty string, so the result
// can go straight into an answer line.
std::string last_error(vyn_handle_t handle) {
    vyn_message_t message{nullptr, 0};
    vyn_get_last_error(handle, nullptr, &message);
    return message.data ? std::string(message.data, message.length) : "";
}

// The text needs 11 bytes at most, "0x", eight digits and the terminator, so 16 are enough. It
// also serves as the key under which the stream and push commands count their failures.
std::string code_text(vyn_error_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

// The pushes acknowledged, by table.
std::map<std::string, std::vector<long long>> pushed;

// What a stream acknowledged, by prefix: alias -> value.
std::map<std::string, std::map<std::string, std::string>> acknowledged;

// Copies the content before the buffer goes back to the library, as the pointer must not be used
// after the release. On failure `value` keeps what it had, `code` tells why, and there is no
// buffer to release.
bool read_back(vyn_handle_t handle, const std::string &alias, std::string &value,
               vyn_error_t &code) {
    const void *content = nullptr;
    uint64_t length = 0;
    code = vyn_blob_get(handle, alias.c_str(), &content, &length);
    if (code != VYN_SUCCESS) {
        return false;
    }
    value.assign(static_cast<const char *>(content), length);
    vyn_release(handle, content);
    return true;
}

} // namespace

// One handle serves the whole run, so a later command meets whatever state the earlier ones and
// the faults left it in. The loop ends at "quit" or at the end of the input. What check and
// checkpushes compare with lives in the two maps above, so they must run in the same process as
// the stream or the pushes.
int main() {
    vyn_handle_t handle = vyn_open_tcp();
    std::string line;
    while (std::getline(std::cin, line)) {
        // A word missing from the line leaves its variable at the starting value, an empty string
        // or 0: "stream p" without a duration makes no update and still gives its answer line.
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "connect") {
            std::string uri;
            words >> uri;
            auto start = Clock::now();
            vyn_error_t code = vyn_connect(handle, uri.c_str());
            // std::endl flushes, here and at the end of every answer, so a script waiting on the
            // pipe gets the line at once.
            std::cout << (code == VYN_SUCCESS ? "connected" : "error " + code_text(code)) << " in "
                      << ms_since(start) << " ms " << last_error(handle) << std::endl;
        } else if (verb == "stream") {
            std::string prefix;
            long long duration = 0;
            words >> prefix >> duration;
            auto start = Clock::now();
            long long acked = 0, failed = 0, longest_call = 0, longest_gap = 0;
            // Times count from the start of the stream, so with 0 here the first gap runs from the
            // start to the first success.
            long long last_success = 0;
            std::map<std::string, long long> codes;
            // A second stream of the same prefix adds to the same map. It starts again at 0 and
            // writes the same value for the same number, so what was kept before stays right.
            auto &kept = acknowledged[prefix];
            for (long long n = 0; ms_since(start) < duration; ++n) {
                std::string alias = prefix + "-" + std::to_string(n);
                std::string value = "value-" + std::to_string(n);
                long long before = ms_since(start);
                vyn_error_t code =
                    vyn_blob_update(handle, alias.c_str(), value.data(), value.size(), 0);
                long long after = ms_since(start);
                // The longest call takes in failed calls too, while the gap below is measured at
                // successes only.
                longest_call = std::max(longest_call, after - before);
                // Both codes acknowledge the write: one for an alias that was there, the other for
                // a new one.
                if (code == VYN_SUCCESS || code == VYN_CREATED) {
                    ++acked;
                    // Kept only once acknowledged. A failed update may still have reached the
                    // cluster, so nothing can be expected of it later.
                    kept[alias] = value;
                    longest_gap = std::max(longest_gap, after - last_success);
                    last_success = after;
                } else {
                    ++failed;
                    ++codes[code_text(code)];
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // With successes at 5, 6 and 406 ms the longest gap is 400. A gap still open at the
            // end is not in that number; it shows as the distance between last_ok_ms and the
            // total.
            std::cout << "acked " << acked << " failed " << failed << " longest_gap_ms "
                      << longest_gap << " longest_call_ms " << longest_call << " last_ok_ms "
                      << last_success << " of " << ms_since(start);
            for (const auto &[code, count] : codes) {
                std::cout << " " << code << "x" << count;
            }
            std::cout << std::endl;
        } else if (verb == "check") {
            std::string prefix;
            words >> prefix;
            long long present = 0, missing = 0, wrong = 0;
            // A prefix never streamed gets an empty map here and answers with zeros.
            for (const auto &[alias, value] : acknowledged[prefix]) {
                std::string found;
                vyn_error_t code = 0;
                // A read that fails for whatever reason counts as missing, a timeout as much as an
                // absent alias, so check means little before the cluster answers again.
                if (!read_back(handle, alias, found, code)) {
                    ++missing;
                } else if (found != value) {
                    ++wrong;
                } else {
                    ++present;
                }
            }
            std::cout << "present " << present << " missing " << missing << " wrong " << wrong
                      << std::endl;
        } else if (verb == "get") {
            std::string alias;
            words >> alias;
            std::string value;
            vyn_error_t code = 0;
            auto start = Clock::now();
            bool found = read_back(handle, alias, value, code);
            std::cout << (found ? "value " + value : "error " + code_text(code)) << " in "
                      << ms_since(start) << " ms " << (found ? "" : last_error(handle))
                      << std::endl;
        } else if (verb == "put") {
            std::string alias, value;
            // The value ends at the first white space, so only a single word can be stored.
            words >> alias >> value;
            auto start = Clock::now();
            vyn_error_t code =
                vyn_blob_update(handle, alias.c_str(), value.data(), value.size(), 0);
            std::cout << (code == VYN_SUCCESS || code == VYN_CREATED ? "ok"
                                                                     : "error " + code_text(code))
                      << " in " << ms_since(start) << " ms" << std::endl;
        } else if (verb == "batch") {
            std::string prefix;
            uint64_t count = 0;
            words >> prefix >> count;
            std::vector<vyn_operation_t> operations(count);
            // The records below point into these strings, so both vectors get their full size
            // first and stay unchanged until the reading back is done.
            std::vector<std::string> aliases(count), values(count);
            // Sets each result code to VYN_OPERATION_NOT_RUN, which is how a record the batch
            // never answered is recognised below.
            vyn_init_operations(operations.data(), count);
            for (uint64_t n = 0; n < count; ++n) {
                aliases[n] = prefix + "-" + std::to_string(n);
                // The letter changes from record to record and starts over after 26, so record 27
                // holds 1000 times 'b'. Content that landed under a neighbour's alias is then seen
                // as different.
                values[n] = std::string(1000, static_cast<char>('a' + n % 26));
                operations[n].kind = VYN_OP_BLOB_UPDATE;
                operations[n].alias = aliases[n].c_str();
                operations[n].op.write.content_bytes = values[n].data();
                operations[n].op.write.content_length = values[n].size();
            }
            auto start = Clock::now();
            uint64_t succeeded = vyn_run_batch(handle, operations.data(), count);
            // Taken before the reading back, so the time is the batch's alone.
            long long took = ms_since(start);
            uint64_t not_applied = 0, unset = 0;
            for (uint64_t n = 0; n < count; ++n) {
                // A copy, because read_back overwrites it with the code of its own read.
                vyn_error_t code = operations[n].result_code;
                if (code == VYN_OPERATION_NOT_RUN) {
                    ++unset;
                }
                if (code == VYN_SUCCESS || code == VYN_CREATED) {
                    std::string found;
                    // A failed read and a different content both mean that a reported success did
                    // not hold.
                    if (!read_back(handle, aliases[n], found, code) || found != values[n]) {
                        ++not_applied;
                    }
                }
            }
            // The array's address stands for all that the batch handed out for it, so one release
            // gives it back.
            vyn_release(handle, operations.data());
            std::cout << "succeeded " << succeeded << " of " << count << " in " << took
                      << " ms, reported but missing " << not_applied << ", without a code " << unset
                      << std::endl;
        } else if (verb == "pushes") {
            std::string table;
            long long duration = 0;
            words >> table >> duration;
            std::string create = "CREATE TABLE " + table + " (v INT64) BUCKET 1s";
            vyn_query_result_t *none = nullptr;
            vyn_error_t made = vyn_query(handle, create.c_str(), &none);
            const vyn_ts_column_t column{table.c_str(), "v", 0};
            vyn_batch_table_t rows = nullptr;
            // The batch table is asked for only once the table has been created, and `made` holds
            // the code of whichever step failed.
            if (made != VYN_SUCCESS ||
                (made = vyn_ts_batch_table_init(handle, &column, 1, &rows)) != VYN_SUCCESS) {
                std::cout << "error " << code_text(made) << " " << last_error(handle) << std::endl;
                continue;
            }
            auto start = Clock::now();
            long long acked = 0, failed = 0, last_success = 0, longest_gap = 0;
            std::map<std::string, long long> codes;
            auto &kept = pushed[table];
            // The number moves on after a failed push as well, so the second of a refused push is
            // not used again and its rows cannot mix with those of a later one.
            for (long long p = 0; ms_since(start) < duration; ++p) {
                for (int r = 0; r < 100; ++r) {
                    // All 100 rows of a push fall in one second: push 3 has its rows at the base
                    // plus 3 seconds, from 0 to 99 ms. The base must be the one checkpushes
                    // subtracts.
                    const vyn_time_t when{1797933600 + p, r * 1000000LL};
                    vyn_ts_batch_start_row(rows, &when);
                    vyn_ts_batch_row_set_int64(rows, 0, p * 1000 + r);
                }
                vyn_error_t code = vyn_ts_batch_push(rows);
                if (code == VYN_SUCCESS) {
                    ++acked;
                    kept.push_back(p);
                    longest_gap = std::max(longest_gap, ms_since(start) - last_success);
                    last_success = ms_since(start);
                } else {
                    ++failed;
                    ++codes[code_text(code)];
                    // A refused push keeps its rows: this one is not tried again.
                    vyn_release(handle, rows);
                    vyn_ts_batch_table_init(handle, &column, 1, &rows);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            vyn_release(handle, rows);
            std::cout << "acked " << acked << " failed " << failed << " longest_gap_ms "
                      << longest_gap << " last_ok_ms " << last_success << " of " << ms_since(start);
            for (const auto &[code, count] : codes) {
                std::cout << " " << code << "x" << count;
            }
            std::cout << std::endl;
        } else if (verb == "checkpushes") {
            std::string table;
            words >> table;
            // Groups of one second match the one second each push fills, so every row of the
            // result is the row count of one push.
            std::string text = "SELECT $timestamp, count(*) FROM " + table + " GROUP BY 1s";
            vyn_query_result_t *result = nullptr;
            vyn_error_t code = vyn_query(handle, text.c_str(), &result);
            if (code != VYN_SUCCESS) {
                std::cout << "error " << code_text(code) << " " << last_error(handle) << std::endl;
                continue;
            }
            std::map<long long, uint64_t> counts; // push -> its rows found
            for (uint64_t r = 0; r < result->row_count; ++r) {
                // Taking off the base turns the second back into the push number: base plus 3
                // gives push 3.
                counts[result->rows[r][0].value.t.seconds - 1797933600] =
                    result->rows[r][1].value.count;
            }
            vyn_release(handle, result);
            long long present = 0, missing = 0, torn = 0, unacknowledged = 0;
            for (long long p : pushed[table]) {
                // Looked up with count first, as a push without a single row has no group and must
                // count as 0.
                uint64_t found = counts.count(p) ? counts[p] : 0;
                present += found == 100;
                missing += found == 0;
                // A push should be there whole or not at all; one with 40 of its 100 rows is torn.
                torn += found != 0 && found != 100;
                // Removes the acknowledged pushes, so that the loop below sees only those that
                // were reported as failed.
                counts.erase(p);
            }
            for (const auto &[p, found] : counts) {
                unacknowledged += found == 100; // failed, may have been applied
                torn += found != 100;
            }
            std::cout << "present " << present << " missing " << missing << " torn " << torn
                      << " applied_though_failed " << unacknowledged << std::endl;
        } else if (verb == "quit") {
            break;
        } else {
            std::cout << "unknown " << verb << std::endl;
        }
    }
    vyn_close(handle);
    return 0;
}
