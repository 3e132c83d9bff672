/*
 * Exercises the log callbacks: registering and removing them, what a delivered line holds, the
 * level of each library event, and calling the library from inside a callback. A typical test
 * registers a capturing sink, makes a line with vyn_test_log or provokes one with an ordinary
 * call, then searches the captured lines for a piece of text. Callbacks and captured lines belong
 * to no handle, so whatever one step leaves behind is seen by the next.
 */
#include "support.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

using vyn_testing::capture_sink_1;
using vyn_testing::capture_sink_2;
using vyn_testing::captured_lines;
using vyn_testing::clear_captured_lines;
using vyn_testing::Handle;
using vyn_testing::LibraryTest;
using vyn_testing::lines_containing;
using vyn_testing::LogLine;
using vyn_testing::unique_uri;

// The tests check exact numbers of callbacks, so each has to start with none registered.
class Logging : public LibraryTest {};

// Keeps one sink's matches, so that two deliveries to the same sink cannot pass for one delivery
// to each.
std::vector<LogLine> lines_of_sink(int sink, const std::string &text) {
    std::vector<LogLine> found;
    for (const LogLine &line : lines_containing(text)) {
        if (line.sink == sink) {
            found.push_back(line);
        }
    }
    return found;
}

TEST_F(Logging, SameCallbackTwiceIsOneRegistration) {
    vyn_log_callback_id_t first = 0, second = 0;
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, &first), VYN_SUCCESS);
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, &second), VYN_SUCCESS);
    EXPECT_NE(first, 0u);
    // The callback itself identifies a registration: adding it again succeeds and gives back the
    // first id. With two registrations the line below would arrive twice.
    EXPECT_EQ(first, second);
    EXPECT_EQ(vyn_test_log_callbacks(), 1u);
    vyn_test_log(VYN_LOG_INFO, nullptr, "once", 0);
    EXPECT_EQ(lines_containing("once").size(), 1u);
}

TEST_F(Logging, EachDistinctCallbackGetsEachLineOnce) {
    vyn_log_callback_id_t first = 0, second = 0;
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, &first), VYN_SUCCESS);
    ASSERT_EQ(vyn_log_add_callback(capture_sink_2, &second), VYN_SUCCESS);
    EXPECT_NE(first, second);
    EXPECT_EQ(vyn_test_log_callbacks(), 2u);
    // 0 logs on this thread, 1 on a thread of the library. Each sink must therefore end up with
    // two lines, one from each round.
    for (int from_library_thread : {0, 1}) {
        vyn_test_log(VYN_LOG_WARNING, nullptr, "fan-out", from_library_thread);
    }
    EXPECT_EQ(lines_of_sink(1, "fan-out").size(), 2u);
    EXPECT_EQ(lines_of_sink(2, "fan-out").size(), 2u);
}

TEST_F(Logging, RegistrationArguments) {
    // A mark that shows a refused registration leaves the caller's id untouched.
    vyn_log_callback_id_t id = 77;
    EXPECT_EQ(vyn_log_add_callback(nullptr, &id), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(vyn_test_log_callbacks(), 0u);
    // The id is optional. A callback added without one is still dropped by vyn_test_reset, as
    // ResetDropsTheCallbacks shows.
    EXPECT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_log_callbacks(), 1u);
    vyn_test_log(VYN_LOG_INFO, nullptr, "without id", 0);
    EXPECT_EQ(lines_containing("without id").size(), 1u);
}

TEST_F(Logging, RemovedCallbacksGetNothingAndMayComeBack) {
    vyn_log_callback_id_t id = 0;
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, &id), VYN_SUCCESS);
    ASSERT_EQ(vyn_log_remove_callback(id), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_log_callbacks(), 0u);
    vyn_test_log(VYN_LOG_INFO, nullptr, "unheard", 0);
    EXPECT_TRUE(lines_containing("unheard").empty());
    // An id already removed, zero, and one that was not handed out here: removing twice is an
    // error, not a silent success.
    for (vyn_log_callback_id_t unknown : {id, vyn_log_callback_id_t{0}, id + 1000}) {
        EXPECT_EQ(vyn_log_remove_callback(unknown), VYN_INVALID_ARGUMENT) << unknown;
    }

    // As after a module restart: registering again works and delivers.
    vyn_log_callback_id_t again = 0;
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, &again), VYN_SUCCESS);
    // Ids are not reused at once, so a stale id kept from before cannot remove the new
    // registration.
    EXPECT_NE(again, id);
    vyn_test_log(VYN_LOG_INFO, nullptr, "heard", 0);
    EXPECT_EQ(lines_containing("heard").size(), 1u);
}

TEST_F(Logging, ResetDropsTheCallbacks) {
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_SUCCESS);
    ASSERT_EQ(vyn_log_add_callback(capture_sink_2, nullptr), VYN_SUCCESS);
    vyn_test_reset();
    EXPECT_EQ(vyn_test_log_callbacks(), 0u);
    vyn_test_log(VYN_LOG_INFO, nullptr, "after reset", 0);
    EXPECT_TRUE(lines_containing("after reset").empty());
}

// The current time in UTC, in the form a log line carries. std::tm counts years from 1900 and
// months from 0, so 101 and 1 become 2001 and 2.
vyn_log_time_t utc_now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

// The reverse of utc_now: seconds since the epoch, so that times compare correctly across a
// minute, day or year boundary. timegm reads the fields as UTC, where mktime would apply the local
// time zone.
int64_t seconds_of(const vyn_log_time_t &t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<int64_t>(timegm(&tm));
}

TEST_F(Logging, LineFieldsOnTheCallingThread) {
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_SUCCESS);
    // The line's time must fall between two clock readings. The bounds are inclusive because times
    // are whole seconds, and all three often share the same one.
    vyn_log_time_t before = utc_now();
    vyn_test_log(VYN_LOG_DETAILED, nullptr, "fields", 0);
    vyn_log_time_t after = utc_now();

    std::vector<LogLine> lines = lines_containing("fields");
    ASSERT_EQ(lines.size(), 1u);
    const LogLine &line = lines[0];
    EXPECT_EQ(line.level, VYN_LOG_DETAILED);
    EXPECT_EQ(line.message, "fields");
    EXPECT_EQ(line.pid, static_cast<uint64_t>(getpid()));
    EXPECT_EQ(line.tid, vyn_test_thread_id());
    EXPECT_GE(line.time.month, 1);
    EXPECT_LE(line.time.month, 12);
    EXPECT_GE(line.time.day, 1);
    EXPECT_LE(line.time.day, 31);
    EXPECT_LE(line.time.hour, 23);
    EXPECT_LE(line.time.minute, 59);
    // 60 leaves room for a leap second.
    EXPECT_LE(line.time.second, 60);
    EXPECT_GE(seconds_of(line.time), seconds_of(before));
    EXPECT_LE(seconds_of(line.time), seconds_of(after));
}

TEST_F(Logging, GivenTimeAndLibraryThread) {
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_SUCCESS);
    // Each field has a different value, so two swapped fields would show in the comparison below.
    const vyn_log_time_t given{2001, 2, 3, 4, 5, 6};
    vyn_test_log(VYN_LOG_PANIC, &given, "from elsewhere", 1);
    // The call waited: the line is there once it returns.
    std::vector<LogLine> lines = lines_containing("from elsewhere");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, VYN_LOG_PANIC);
    EXPECT_NE(lines[0].tid, vyn_test_thread_id());
    EXPECT_EQ(std::memcmp(&lines[0].time, &given, sizeof given), 0);
}

TEST_F(Logging, LibraryEventsAreLoggedAtTheirLevels) {
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_SUCCESS);
    Handle handle;
    const std::string uri = unique_uri("logged");
    const std::string identity = uri; // a single lower-case endpoint is its own identity
    // The cases run in order on one handle and build on each other. The first makes the
    // connection, the purge empties the cluster before the entry cases, and the close comes last.
    // The invalid URI is tried while the handle is connected, and still has to be reported as an
    // invalid URI rather than as a second connect.
    const struct {
        const char *what;
        std::function<void()> action;
        int32_t level;
        std::string expected;
    } cases[] = {
        {"connect", [&] { vyn_connect(handle, uri.c_str()); }, VYN_LOG_INFO, "connected to " + uri},
        {"invalid URI", [&] { vyn_connect(handle, "vyn://bad:0"); }, VYN_LOG_ERROR, "vyn://bad:0"},
        {"second connect", [&] { vyn_connect(handle, uri.c_str()); }, VYN_LOG_WARNING,
         "already connected"},
        {"credentials", [&] { vyn_option_set_user_credentials(handle, "alice", "pw"); },
         VYN_LOG_DEBUG, "user credentials set for user alice"},
        {"purge", [&] { vyn_purge_all(handle, 3); }, VYN_LOG_WARNING,
         "purged all entries of " + identity},
        {"bad release", [&] { vyn_release(handle, nullptr); }, VYN_LOG_WARNING,
         vyn_error(VYN_UNKNOWN_POINTER)},
        // Ordinary answers are debug; a type mismatch is a warning.
        {"missing entry",
         [&] {
             const void *content = nullptr;
             uint64_t length = 0;
             vyn_blob_get(handle, "logged.missing", &content, &length);
         },
         VYN_LOG_DEBUG, "(alias logged.missing)"},
        {"existing entry",
         [&] {
             // After the purge the first put creates the entry and only the second finds it there,
             // which makes exactly one line. The integer stays for the mismatch cases that follow.
             vyn_int_put(handle, "logged.number", 1, 0);
             vyn_int_put(handle, "logged.number", 1, 0);
         },
         VYN_LOG_DEBUG, "already exists"},
        {"type mismatch", [&] { vyn_blob_update(handle, "logged.number", "x", 1, 0); },
         VYN_LOG_WARNING, "vyn_blob_update"},
        {"batch of misses",
         [&] {
             // A batch is summed up in one line, which stays at debug when an ordinary miss is all
             // that failed.
             vyn_operation_t op[1];
             vyn_init_operations(op, 1);
             op[0].kind = VYN_OP_BLOB_GET;
             op[0].alias = "logged.missing";
             vyn_run_batch(handle, op, 1);
             vyn_release(handle, op);
         },
         VYN_LOG_DEBUG, "1 of 1 operations failed"},
        {"batch with a mismatch",
         [&] {
             // A miss and a blob read of the integer entry: both count as failed, and the mismatch
             // alone lifts the summary to a warning.
             vyn_operation_t op[2];
             vyn_init_operations(op, 2);
             op[0].kind = VYN_OP_BLOB_GET;
             op[0].alias = "logged.missing";
             op[1].kind = VYN_OP_BLOB_GET;
             op[1].alias = "logged.number";
             vyn_run_batch(handle, op, 2);
             vyn_release(handle, op);
         },
         VYN_LOG_WARNING, "2 of 2 operations failed"},
        {"close", [&] { vyn_close(handle); }, VYN_LOG_INFO, "closed connection to " + uri},
    };
    for (const auto &c : cases) {
        // Several cases share an alias, so lines of an earlier case would spoil the count of
        // exactly one.
        vyn_testing::clear_captured_lines();
        c.action();
        std::vector<LogLine> lines = lines_containing(c.expected);
        ASSERT_EQ(lines.size(), 1u) << c.what << ": no single line with " << c.expected;
        EXPECT_EQ(lines[0].level, c.level) << c.what;
        EXPECT_EQ(lines[0].tid, vyn_test_thread_id()) << c.what;
    }
}

const char *const kSecret = "Zq9-very-secret-Xw2";

TEST_F(Logging, NoLineEverShowsTheSecret) {
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_SUCCESS);
    vyn_test_record(1);
    // The secret also travels as the password part of a URI, which an error about that URI might
    // repeat.
    std::string uri_with_secret = std::string("vyn://admin:") + kSecret + "@host:1";
    {
        Handle handle;
        // Results are ignored on purpose: whether a call succeeds or fails, its lines must not
        // hold the secret. An empty user name and an injected internal error take the less common
        // paths.
        vyn_option_set_user_credentials(handle, "admin", kSecret);
        vyn_option_set_user_credentials(handle, "", kSecret);
        vyn_test_inject("vyn_option_set_user_credentials", VYN_INTERNAL_ERROR, 1, 1);
        vyn_option_set_user_credentials(handle, "admin", kSecret);
        vyn_connect(handle, uri_with_secret.c_str());
        vyn_connect(handle, unique_uri().c_str());
        vyn_purge_all(handle, 1);
        EXPECT_EQ(vyn_testing::last_error(handle).find(kSecret), std::string::npos);
    }
    // Checked after the handle's scope has ended, so lines from its destruction are searched too.
    // With no lines at all the loop would prove nothing.
    ASSERT_FALSE(captured_lines().empty());
    for (const LogLine &line : captured_lines()) {
        EXPECT_EQ(line.message.find(kSecret), std::string::npos) << line.message;
    }
}

// Calls back into the library from inside a delivery, including calls that
// log and removing itself: no internal lock may be held while callbacks run,
// and the lines those calls make must not recurse into the callback.
std::atomic<vyn_log_callback_id_t> reentrant_id{0};
std::atomic<int> reentrant_calls{0};
std::atomic<uint64_t> reentrant_handles{0};

void reentrant_sink(int32_t, const vyn_log_time_t *, uint64_t, uint64_t, const char *message) {
    // Exact match only: if a line made by the calls below did arrive here, it could not open
    // another handle and so recurse without end.
    if (std::strcmp(message, "reenter") != 0) {
        return;
    }
    ++reentrant_calls;
    vyn_handle_t handle = vyn_open_tcp();
    vyn_connect(handle, "vyn+embedded://reentrant");
    // Read while the handle is still open, so the test can see that it was really made inside the
    // delivery.
    reentrant_handles = vyn_test_open_handles();
    vyn_close(handle);
    // A callback gets no pointer of the caller's own, so its id has to come from a global.
    vyn_log_remove_callback(reentrant_id.load());
}

TEST_F(Logging, CallbacksMayCallBackIn) {
    // The globals outlive a test, so a repeated run in the same process would otherwise start at
    // 1.
    reentrant_calls = 0;
    vyn_log_callback_id_t id = 0;
    ASSERT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_SUCCESS);
    ASSERT_EQ(vyn_log_add_callback(reentrant_sink, &id), VYN_SUCCESS);
    // Must be stored before the line is logged; the callback would otherwise try to remove id 0
    // and stay registered.
    reentrant_id = id;
    uint64_t open = vyn_test_open_handles();
    vyn_test_log(VYN_LOG_INFO, nullptr, "reenter", 0);
    EXPECT_EQ(reentrant_calls.load(), 1);
    // One handle more during the delivery, and the old number again after it.
    EXPECT_EQ(reentrant_handles.load(), open + 1);
    EXPECT_EQ(vyn_test_open_handles(), open);
    // Only capture_sink_1 is left, since the other callback removed itself.
    EXPECT_EQ(vyn_test_log_callbacks(), 1u);
    EXPECT_EQ(lines_containing("reentrant:1").size(), 0u) << "a nested line was delivered";
    // The outer line still reaches the capturing sink once, although the set of callbacks changed
    // during its delivery.
    EXPECT_EQ(lines_containing("reenter").size(), 1u);
    clear_captured_lines();

    vyn_test_log(VYN_LOG_INFO, nullptr, "reenter", 0);
    // The same text again no longer reaches the removed callback, so the count stays at 1.
    EXPECT_EQ(reentrant_calls.load(), 1);
}

} // namespace
