// Drives one handle through the fault tests (scripts/test-faults.sh), which
// break the cluster between and during its commands. Reads commands from
// stdin, one a line; answers each with one line.
//   connect URI
//   stream PREFIX MS     updates PREFIX-0, PREFIX-1... for MS milliseconds
//   check PREFIX         reads back what stream acknowledged
//   get ALIAS | put ALIAS VALUE
//   batch PREFIX COUNT   one batch of COUNT updates, then reads back the successes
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

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string last_error(vyn_handle_t handle) {
    vyn_message_t message{nullptr, 0};
    vyn_get_last_error(handle, nullptr, &message);
    return message.data ? std::string(message.data, message.length) : "";
}

std::string code_text(vyn_error_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", code);
    return text;
}

// What a stream acknowledged, by prefix: alias -> value.
std::map<std::string, std::map<std::string, std::string>> acknowledged;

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

int main() {
    vyn_handle_t handle = vyn_open_tcp();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "connect") {
            std::string uri;
            words >> uri;
            auto start = Clock::now();
            vyn_error_t code = vyn_connect(handle, uri.c_str());
            std::cout << (code == VYN_SUCCESS ? "connected" : "error " + code_text(code)) << " in "
                      << ms_since(start) << " ms " << last_error(handle) << std::endl;
        } else if (verb == "stream") {
            std::string prefix;
            long long duration = 0;
            words >> prefix >> duration;
            auto start = Clock::now();
            long long acked = 0, failed = 0, longest_call = 0, longest_gap = 0;
            long long last_success = 0;
            std::map<std::string, long long> codes;
            auto &kept = acknowledged[prefix];
            for (long long n = 0; ms_since(start) < duration; ++n) {
                std::string alias = prefix + "-" + std::to_string(n);
                std::string value = "value-" + std::to_string(n);
                long long before = ms_since(start);
                vyn_error_t code =
                    vyn_blob_update(handle, alias.c_str(), value.data(), value.size(), 0);
                long long after = ms_since(start);
                longest_call = std::max(longest_call, after - before);
                if (code == VYN_SUCCESS || code == VYN_CREATED) {
                    ++acked;
                    kept[alias] = value;
                    longest_gap = std::max(longest_gap, after - last_success);
                    last_success = after;
                } else {
                    ++failed;
                    ++codes[code_text(code)];
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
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
            for (const auto &[alias, value] : acknowledged[prefix]) {
                std::string found;
                vyn_error_t code = 0;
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
            std::vector<std::string> aliases(count), values(count);
            vyn_init_operations(operations.data(), count);
            for (uint64_t n = 0; n < count; ++n) {
                aliases[n] = prefix + "-" + std::to_string(n);
                values[n] = std::string(1000, static_cast<char>('a' + n % 26));
                operations[n].kind = VYN_OP_BLOB_UPDATE;
                operations[n].alias = aliases[n].c_str();
                operations[n].op.write.content_bytes = values[n].data();
                operations[n].op.write.content_length = values[n].size();
            }
            auto start = Clock::now();
            uint64_t succeeded = vyn_run_batch(handle, operations.data(), count);
            long long took = ms_since(start);
            uint64_t not_applied = 0, unset = 0;
            for (uint64_t n = 0; n < count; ++n) {
                vyn_error_t code = operations[n].result_code;
                if (code == VYN_OPERATION_NOT_RUN) {
                    ++unset;
                }
                if (code == VYN_SUCCESS || code == VYN_CREATED) {
                    std::string found;
                    if (!read_back(handle, aliases[n], found, code) || found != values[n]) {
                        ++not_applied;
                    }
                }
            }
            vyn_release(handle, operations.data());
            std::cout << "succeeded " << succeeded << " of " << count << " in " << took
                      << " ms, reported but missing " << not_applied << ", without a code " << unset
                      << std::endl;
        } else if (verb == "quit") {
            break;
        } else {
            std::cout << "unknown " << verb << std::endl;
        }
    }
    vyn_close(handle);
    return 0;
}
