/*
 * Gives tests a view of what the client was asked to do and what reached stderr. Recorded client
 * calls are copied into plain values that can be filtered and printed. StderrWatch works in order:
 * start() notes where to read from, the query methods read everything written since, and finish()
 * restores a redirected stderr. The text helpers split output into lines, recognise log lines and
 * shorten output for messages.
 */
#include "checks.h"

#include <vyn_test.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zts {

// Thread 0 selects the calls of all threads. Strings are copied, because the records are freed
// before the function returns.
std::vector<ClientCall> client_calls(uint64_t thread) {
    std::vector<ClientCall> result;
    vyn_test_calls_t *calls = vyn_test_take_calls();
    uint64_t count = vyn_test_calls_count(calls);
    for (uint64_t i = 0; i < count; ++i) {
        const vyn_test_call_t *call = vyn_test_calls_at(calls, i);
        if (thread != 0 && call->thread != thread) {
            continue;
        }
        ClientCall copy;
        copy.function = call->function;
        copy.thread = call->thread;
        copy.result = call->result;
        for (uint64_t a = 0; a < call->arg_count; ++a) {
            const vyn_test_arg_t &arg = call->args[a];
            // Only the first nonzero handle and the first non-empty text are kept: arguments 7,
            // "a", "b" give handle 7 and text "a".
            if (arg.kind == VYN_TEST_ARG_HANDLE && copy.handle == 0) {
                copy.handle = arg.u;
            } else if (arg.kind == VYN_TEST_ARG_TEXT && copy.text.empty() && arg.bytes) {
                copy.text.assign(arg.bytes, arg.length);
            }
        }
        result.push_back(copy);
    }
    vyn_test_calls_free(calls);
    return result;
}

std::vector<ClientCall> calls_named(const std::vector<ClientCall> &calls, const std::string &name) {
    std::vector<ClientCall> result;
    for (const ClientCall &call : calls) {
        if (call.function == name) {
            result.push_back(call);
        }
    }
    return result;
}

// Two calls f and g give "[f g]", and an empty list gives "[]".
std::string call_names(const std::vector<ClientCall> &calls) {
    std::string names;
    for (const ClientCall &call : calls) {
        names += (names.empty() ? "" : " ") + call.function;
    }
    return "[" + names + "]";
}

void StderrWatch::start() {
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        // Opening through /proc yields a readable descriptor even where stderr itself is
        // write-only. If it fails, the spool file below is used instead.
        file_ = open("/proc/self/fd/2", O_RDONLY | O_CLOEXEC);
        offset_ = status.st_size;
        if (file_ >= 0) {
            return;
        }
    }
    /* A terminal or a pipe cannot be read back: write to a file meanwhile. */
    char name[] = "/tmp/zts-stderr-XXXXXX";
    int spool = mkstemp(name);
    if (spool < 0) {
        return;
    }
    // The unlinked file lives on until its descriptors close, so nothing stays in /tmp even after
    // a crash.
    unlink(name);
    // Text still buffered belongs to the old stderr and must go out before the switch.
    fflush(stderr);
    // The original has to be saved before dup2 replaces it. A non-negative original_ also tells
    // finish() that there is something to restore.
    original_ = dup(STDERR_FILENO);
    dup2(spool, STDERR_FILENO);
    file_ = spool;
    offset_ = 0;
}

std::vector<std::string> StderrWatch::lines() {
    std::string text;
    if (file_ < 0) {
        return {};
    }
    char buffer[65536];
    long long at = offset_;
    for (;;) {
        // The spool shares its file position with stderr, so a plain read would move the place
        // where the next output is written; pread leaves it alone. Each call starts again at
        // offset_ and returns all lines since start().
        ssize_t got = pread(file_, buffer, sizeof buffer, at);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        at += got;
    }
    return split_lines(text);
}

std::vector<std::string> StderrWatch::findings(bool kit_lines) {
    std::vector<std::string> found;
    for (const std::string &line : lines()) {
        bool leak = line.find(" Freeing ") != std::string::npos ||
                    line.find("memory leaks detected") != std::string::npos ||
                    line.find("Last leak repeated") != std::string::npos;
        // This text is part of the line the vyntest module prints at the end of a request; it
        // counts as a finding only when kit_lines is set.
        bool kit = line.find("client allocations still live") != std::string::npos;
        if (leak || (kit_lines && kit)) {
            found.push_back(line);
        }
    }
    return found;
}

unsigned long StderrWatch::kit_line_count() {
    unsigned long count = 0;
    for (const std::string &line : lines()) {
        count += line.find("client allocations still live") != std::string::npos;
    }
    return count;
}

void StderrWatch::finish() {
    // Stderr was not redirected, or has been restored already, so a repeated call does nothing.
    if (original_ < 0) {
        return;
    }
    // Flushed while stderr still points at the spool, so that the copy below includes the buffered
    // text.
    fflush(stderr);
    long long at = 0;
    char buffer[65536];
    for (;;) {
        ssize_t got = pread(file_, buffer, sizeof buffer, at);
        if (got <= 0) {
            break;
        }
        if (write(original_, buffer, static_cast<size_t>(got)) < 0) {
            break;
        }
        at += got;
    }
    dup2(original_, STDERR_FILENO);
    close(original_);
    original_ = -1;
}

// Empty lines inside the text are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_log_line(const std::string &line) {
    /* "vyn: MM/DD/YYYY-hh:mm:ss " then a level name and ": ". */
    static const char stamp[] = "vyn: 00/00/0000-00:00:00 ";
    const size_t length = sizeof stamp - 1;
    // Besides rejecting short lines, this keeps the compare below from throwing on a start
    // position past the end.
    if (line.size() < length) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        // A 0 in the pattern stands for any digit and other characters must match exactly. Ranges
        // are not checked, so 99 passes as a month.
        if (stamp[i] == '0' ? !digit : line[i] != stamp[i]) {
            return false;
        }
    }
    for (const char *level : {"detailed", "debug", "info", "warning", "error", "panic", "???"}) {
        std::string prefix = std::string(level) + ": ";
        if (line.compare(length, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// Counts lines, not occurrences: "aa\na" holds "a" on 2 lines.
unsigned count_containing(const std::string &output, const std::string &needle) {
    unsigned count = 0;
    for (const std::string &line : split_lines(output)) {
        count += line.find(needle) != std::string::npos;
    }
    return count;
}

// Keeps a message on one line: 700 bytes become the first 600 plus "...", and newlines turn into
// bars.
std::string quote(const std::string &output) {
    std::string text = output.size() > 600 ? output.substr(0, 600) + "..." : output;
    for (char &c : text) {
        if (c == '\n') {
            c = '|';
        }
    }
    return "\"" + text + "\"";
}

} // namespace zts
