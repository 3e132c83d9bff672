/*
 * Checks the test controls of the library: making a named function return a chosen code, and
 * keeping a log of API calls. An injection is set by function name with a code, a number of times
 * and a flag for whether the real work still runs; the tests then make the call and look at both
 * its answer and its effects. For the log they switch recording on, make calls and build a Calls
 * object, which holds a snapshot from that moment, so calls made later do not show up in it.
 */
#include "calls.h"
#include "release.h"
#include "session.h"
#include "support.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace {

using vyn_testing::Calls;
using vyn_testing::capture_sink_1;
using vyn_testing::find_arg;
using vyn_testing::Handle;
using vyn_testing::last_error;
using vyn_testing::LibraryTest;
using vyn_testing::unique_uri;

class Injection : public LibraryTest {};
class Recording : public LibraryTest {};

// The session is dereferenced without a check, so pass only a handle that is still open.
bool connected(vyn_handle_t handle) {
    return vyn::session_engine(*vyn::find_session(handle)) != nullptr;
}

TEST_F(Injection, DoWorkDecidesWhetherTheCallHappens) {
    for (int do_work : {0, 1}) {
        SCOPED_TRACE(do_work);
        // A new handle each round, so that a connection made in one round cannot count in another.
        Handle handle;
        vyn_test_inject("vyn_connect", VYN_CONNECTION_REFUSED, 1, do_work);
        EXPECT_EQ(vyn_connect(handle, unique_uri().c_str()), VYN_CONNECTION_REFUSED);
        // The caller gets the same code in both rounds; only the state of the session tells
        // whether the real connect ran.
        EXPECT_EQ(connected(handle), do_work == 1);
        EXPECT_EQ(last_error(handle), vyn_error(VYN_CONNECTION_REFUSED));
    }
}

TEST_F(Injection, TimesCountDown) {
    Handle handle;
    vyn_test_inject("vyn_purge_all", VYN_TIMEOUT, 2, 0);
    EXPECT_EQ(vyn_purge_all(handle, 1), VYN_TIMEOUT);
    EXPECT_EQ(vyn_purge_all(handle, 1), VYN_TIMEOUT);
    // Both injected answers are spent, so this call reaches the real function, which refuses
    // because the handle was never connected.
    EXPECT_EQ(vyn_purge_all(handle, 1), VYN_NOT_CONNECTED);
}

TEST_F(Injection, OnlyTheNamedFunctionIsAffected) {
    Handle handle;
    vyn_test_inject("vyn_purge_all", VYN_TIMEOUT, 1, 0);
    // A name that matches no function is accepted and must not disturb the injection set before
    // it.
    vyn_test_inject("vyn_no_such_function", VYN_TIMEOUT, 1, 0);
    EXPECT_EQ(vyn_connect(handle, unique_uri().c_str()), VYN_SUCCESS);
    // The connect in between went through normally and did not use up the single answer meant for
    // this function.
    EXPECT_EQ(vyn_purge_all(handle, 1), VYN_TIMEOUT);
    EXPECT_EQ(vyn_purge_all(handle, 1), VYN_SUCCESS);
}

TEST_F(Injection, RemovedByZeroTimesClearAndReset) {
    Handle handle;
    const std::function<void()> removals[] = {
        [] { vyn_test_inject("vyn_purge_all", VYN_TIMEOUT, 0, 0); },
        [] { vyn_test_clear_injections(); },
        [] { vyn_test_reset(); },
    };
    for (const auto &remove : removals) {
        // Five answers are far more than the one call below uses, so any injection that survived
        // its removal would still show.
        vyn_test_inject("vyn_purge_all", VYN_TIMEOUT, 5, 0);
        remove();
        // Also shows that the handle stays open across vyn_test_reset(), since the answer is about
        // the connection and not about the handle.
        EXPECT_EQ(vyn_purge_all(handle, 1), VYN_NOT_CONNECTED);
    }
    vyn_test_inject(nullptr, VYN_TIMEOUT, 1, 0); // ignored
}

TEST_F(Injection, ReachesEveryFunctionReturningACode) {
    const struct {
        const char *function;
        std::function<vyn_error_t(vyn_handle_t)> call;
    } cases[] = {
        {"vyn_connect", [](vyn_handle_t h) { return vyn_connect(h, unique_uri().c_str()); }},
        {"vyn_purge_all", [](vyn_handle_t h) { return vyn_purge_all(h, 1); }},
        {"vyn_option_set_user_credentials",
         [](vyn_handle_t h) { return vyn_option_set_user_credentials(h, "u", "s"); }},
        {"vyn_option_set_cluster_public_key",
         [](vyn_handle_t h) { return vyn_option_set_cluster_public_key(h, "k"); }},
        {"vyn_get_last_error",
         [](vyn_handle_t h) {
             vyn_message_t message{nullptr, 0};
             return vyn_get_last_error(h, nullptr, &message);
         }},
        {"vyn_log_add_callback",
         [](vyn_handle_t) { return vyn_log_add_callback(capture_sink_1, nullptr); }},
        {"vyn_log_remove_callback", [](vyn_handle_t) { return vyn_log_remove_callback(1); }},
        {"vyn_release", [](vyn_handle_t h) { return vyn_release(h, nullptr); }},
    };
    for (const auto &c : cases) {
        Handle handle;
        // This code is not what any of these calls gives by itself here, so seeing it means the
        // injection was reached.
        vyn_test_inject(c.function, VYN_PROTOCOL_ERROR, 1, 0);
        EXPECT_EQ(c.call(handle), VYN_PROTOCOL_ERROR) << c.function;
        // Compares for "not the injected code" and not for success, because the real answers
        // differ: releasing null, for one, is refused.
        EXPECT_NE(c.call(handle), VYN_PROTOCOL_ERROR) << c.function << ": not used up";
    }
}

TEST_F(Injection, WorkOfOtherFunctionsFollowsDoWork) {
    for (int do_work : {0, 1}) {
        SCOPED_TRACE(do_work);
        vyn_test_inject("vyn_log_add_callback", VYN_INTERNAL_ERROR, 1, do_work);
        EXPECT_EQ(vyn_log_add_callback(capture_sink_1, nullptr), VYN_INTERNAL_ERROR);
        EXPECT_EQ(vyn_test_log_callbacks(), do_work == 1 ? 1u : 0u);
        // Removes the callback that the round with do_work 1 registers, so that it does not stay
        // behind after the test.
        vyn_test_reset();

        const void *buffer = vyn::hand_out_bytes(0, "x", 1);
        vyn_test_inject("vyn_release", VYN_INTERNAL_ERROR, 1, do_work);
        EXPECT_EQ(vyn_release(nullptr, buffer), VYN_INTERNAL_ERROR);
        // The second release reveals what the first one did. With do_work 1 the buffer was already
        // freed behind the error code, so it is unknown; with 0 it was still held and is freed
        // now. Either way nothing is left over.
        EXPECT_EQ(vyn_release(nullptr, buffer), do_work ? VYN_UNKNOWN_POINTER : VYN_SUCCESS);
    }
}

TEST_F(Injection, AnAnswerCodeIsNoFailure) {
    Handle handle;
    // A real failure first, so that there is an error text which the injected answer could wrongly
    // replace.
    ASSERT_EQ(vyn_connect(handle, "vyn://bad"), VYN_INVALID_URI);
    const std::string before = last_error(handle);
    vyn_test_inject("vyn_connect", VYN_CREATED, 1, 1);
    EXPECT_EQ(vyn_connect(handle, unique_uri().c_str()), VYN_CREATED);
    EXPECT_TRUE(connected(handle));
    // VYN_CREATED is returned to the caller but is not treated as an error, and the real connect,
    // which succeeded, does not clear the older text either.
    EXPECT_EQ(last_error(handle), before);
}

TEST_F(Injection, InjectedCallsAreRecordedWithTheInjectedResult) {
    Handle handle;
    vyn_test_record(1);
    vyn_test_inject("vyn_purge_all", VYN_TIMEOUT, 1, 0);
    vyn_purge_all(handle, 9);
    Calls calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].function, "vyn_purge_all");
    // The real function never ran, yet the call is logged with its arguments and with the code the
    // caller saw.
    EXPECT_EQ(calls[0].result, VYN_TIMEOUT);
    // Stops the test when the argument is missing, as the next line dereferences the result.
    ASSERT_NE(find_arg(calls[0], "timeout"), nullptr);
    EXPECT_EQ(find_arg(calls[0], "timeout")->i, 9);
}

// What an argument must look like; only the fields of its kind are compared.
struct Expected {
    const char *name;
    int32_t kind;
    std::string text = {};
    // Used for several kinds: the number itself, the address of a pointer, the serial of a handle,
    // or the length of a secret.
    uint64_t u = 0;
    int64_t i = 0;
};

Expected text_arg(const char *name, std::string text) {
    return {name, VYN_TEST_ARG_TEXT, std::move(text)};
}
// Handles are logged by serial and not by address. The table of expected calls is built after its
// handle was closed, so handle_serial has to answer for a closed handle too.
Expected handle_arg(const char *name, vyn_handle_t h) {
    return {name, VYN_TEST_ARG_HANDLE, {}, vyn::handle_serial(h)};
}
Expected pointer_arg(const char *name, const void *p) {
    return {name, VYN_TEST_ARG_POINTER, {}, reinterpret_cast<uintptr_t>(p)};
}
Expected uint_arg(const char *name, uint64_t u) {
    return {name, VYN_TEST_ARG_UINT, {}, u};
}
Expected int_arg(const char *name, int64_t i) {
    // The 0 fills u, since the values are assigned in the order of the fields and i comes last.
    return {name, VYN_TEST_ARG_INT, {}, 0, i};
}
Expected null_arg(const char *name) {
    return {name, VYN_TEST_ARG_NULL};
}
Expected secret_arg(const char *name, uint64_t length) {
    return {name, VYN_TEST_ARG_SECRET, {}, length};
}

void expect_args(const vyn_test_call_t &call, const std::vector<Expected> &expected) {
    SCOPED_TRACE(call.function);
    // Comes before the loop because the index runs over the expected list and would otherwise read
    // past the recorded arguments. A fatal failure leaves only this helper; the caller goes on to
    // its next call.
    ASSERT_EQ(call.arg_count, expected.size());
    for (std::size_t n = 0; n < expected.size(); ++n) {
        const vyn_test_arg_t &arg = call.args[n];
        const Expected &e = expected[n];
        EXPECT_STREQ(arg.name, e.name);
        // Fatal for this helper, since the kind decides which of the fields below mean anything.
        ASSERT_EQ(arg.kind, e.kind) << e.name;
        switch (e.kind) {
        case VYN_TEST_ARG_TEXT:
            ASSERT_NE(arg.bytes, nullptr) << e.name;
            EXPECT_EQ(std::string(arg.bytes, arg.length), e.text) << e.name;
            // The terminator lies outside the recorded length, so text can be read as a C string
            // as well.
            EXPECT_EQ(arg.bytes[arg.length], '\0') << e.name;
            break;
        case VYN_TEST_ARG_HANDLE:
        case VYN_TEST_ARG_POINTER:
        case VYN_TEST_ARG_UINT:
            EXPECT_EQ(arg.u, e.u) << e.name;
            break;
        case VYN_TEST_ARG_INT:
            EXPECT_EQ(arg.i, e.i) << e.name;
            break;
        case VYN_TEST_ARG_SECRET:
            EXPECT_EQ(arg.length, e.u) << e.name;
            // Of a secret nothing but the length may be kept, so there must be no bytes to look
            // at.
            EXPECT_EQ(arg.bytes, nullptr) << e.name;
            break;
        default:
            // Reached for a null argument, where name and kind are all there is to compare.
            break;
        }
    }
}

TEST_F(Recording, RecordsEveryCallWithItsArguments) {
    const std::string uri = unique_uri("recorded");
    const char *secret = "hidden-value";
    vyn_log_callback_id_t id = 0;
    vyn_message_t message{nullptr, 0};
    // Switched on before the handle is opened, so that vyn_open_tcp is the first entry in the log.
    vyn_test_record(1);

    vyn_handle_t h = vyn_open_tcp();
    vyn_option_set_user_credentials(h, "alice", secret);
    vyn_option_set_cluster_public_key(h, "pub-key");
    vyn_connect(h, uri.c_str());
    vyn_purge_all(h, 7);
    vyn_get_last_error(h, nullptr, &message);
    vyn_release(h, nullptr);
    // Returns a text and no code; functions of that sort are logged with VYN_SUCCESS as their
    // result.
    vyn_error(VYN_TIMEOUT);
    vyn_log_add_callback(capture_sink_1, &id);
    vyn_log_remove_callback(id);
    vyn_version();
    vyn_build();
    vyn_close(h);
    // A null handle is logged as a null argument and not as a handle with serial 0, and the
    // refused call is kept with its code.
    vyn_connect(nullptr, nullptr);

    const struct {
        const char *function;
        vyn_error_t result;
        std::vector<Expected> args;
    } expected[] = {
        {"vyn_open_tcp", VYN_SUCCESS, {}},
        {"vyn_option_set_user_credentials",
         VYN_SUCCESS,
         {handle_arg("handle", h), text_arg("user_name", "alice"),
          secret_arg("secret_key", std::strlen(secret))}},
        {"vyn_option_set_cluster_public_key",
         VYN_SUCCESS,
         {handle_arg("handle", h), text_arg("public_key", "pub-key")}},
        {"vyn_connect", VYN_SUCCESS, {handle_arg("handle", h), text_arg("uri", uri)}},
        {"vyn_purge_all", VYN_SUCCESS, {handle_arg("handle", h), int_arg("timeout", 7)}},
        {"vyn_get_last_error",
         VYN_SUCCESS,
         {handle_arg("handle", h), null_arg("reserved"), pointer_arg("message", &message)}},
        {"vyn_release", VYN_UNKNOWN_POINTER, {handle_arg("handle", h), null_arg("pointer")}},
        {"vyn_error", VYN_SUCCESS, {uint_arg("code", VYN_TIMEOUT)}},
        {"vyn_log_add_callback",
         VYN_SUCCESS,
         {pointer_arg("callback", reinterpret_cast<const void *>(&capture_sink_1)),
          pointer_arg("id", &id)}},
        {"vyn_log_remove_callback", VYN_SUCCESS, {uint_arg("id", id)}},
        {"vyn_version", VYN_SUCCESS, {}},
        {"vyn_build", VYN_SUCCESS, {}},
        {"vyn_close", VYN_SUCCESS, {handle_arg("handle", h)}},
        {"vyn_connect", VYN_INVALID_HANDLE, {null_arg("handle"), null_arg("uri")}},
    };
    Calls calls;
    // Must hold before the loop, which indexes both lists with the same number.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        EXPECT_STREQ(calls[n].function, expected[n].function) << n;
        EXPECT_EQ(calls[n].result, expected[n].result) << expected[n].function;
        EXPECT_EQ(calls[n].thread, vyn_test_thread_id());
        expect_args(calls[n], expected[n].args);
    }
}

// Searches nested lists too, going down through items until a level has no entries, so a secret
// inside a list argument would be found.
bool contains_bytes(const vyn_test_arg_t *args, uint64_t count, const std::string &needle) {
    for (uint64_t n = 0; n < count; ++n) {
        const vyn_test_arg_t &arg = args[n];
        // Built with the length, so the search does not stop at a NUL inside the bytes; arguments
        // that keep no bytes are skipped.
        if (arg.bytes && std::string(arg.bytes, arg.length).find(needle) != std::string::npos) {
            return true;
        }
        if (contains_bytes(arg.items, arg.item_count, needle)) {
            return true;
        }
    }
    return false;
}

TEST_F(Recording, SecretsKeepOnlyTheirLength) {
    const std::string secret = "Rk7-not-for-records";
    vyn_test_record(1);
    {
        // The inner scope closes the handle before the snapshot is taken, so the search covers the
        // closing call as well.
        Handle handle;
        vyn_option_set_user_credentials(handle, "bob", secret.c_str());
        vyn_option_set_user_credentials(handle, "", secret.c_str()); // refused, still recorded
        vyn_option_set_user_credentials(handle, "bob", nullptr);
    }
    Calls calls;
    std::vector<int32_t> kinds;
    for (uint64_t n = 0; n < calls.size(); ++n) {
        EXPECT_FALSE(contains_bytes(calls[n].args, calls[n].arg_count, secret));
        // Opening and closing a handle take no secret, so those calls are searched above but add
        // nothing to kinds.
        if (const vyn_test_arg_t *arg = find_arg(calls[n], "secret_key")) {
            kinds.push_back(arg->kind);
            if (arg->kind == VYN_TEST_ARG_SECRET) {
                EXPECT_EQ(arg->length, secret.size());
                EXPECT_EQ(arg->bytes, nullptr);
            }
        }
    }
    // The order is that of the three calls. The refused one is still logged as a secret, while a
    // null secret is logged as null and not as a secret of length 0.
    EXPECT_EQ(kinds,
              (std::vector<int32_t>{VYN_TEST_ARG_SECRET, VYN_TEST_ARG_SECRET, VYN_TEST_ARG_NULL}));
}

TEST_F(Recording, ListsBytesAndDoublesKeepTheirContent) {
    // The argument kinds later functions need, through the same call path.
    const char *tags[] = {"red", nullptr, "blue"};
    // Has no terminator of its own, so the '\0' found after the recorded content must have been
    // added by the copy.
    const char blob[] = {'a', '\0', 'b'};
    vyn_test_record(1);
    // Enters the shared call path directly with a made-up body. The name is only what gets logged;
    // the real function of that name does not run.
    vyn::api_call(
        "vyn_attach_tags", nullptr,
        [&] {
            return vyn::Args{vyn::arg_texts("tags", tags, 3), vyn::arg_bytes("content", blob, 3),
                             vyn::arg_bytes("comparand", nullptr, 4), vyn::arg_double("value", 2.5),
                             vyn::arg_list("record", {vyn::arg_int("expiry_ms", -1),
                                                      vyn::arg_list("empty", {})})};
        },
        [](vyn::Call &) { return VYN_SUCCESS; });
    Calls calls;
    ASSERT_EQ(calls.size(), 1u);
    const vyn_test_call_t &call = calls[0];

    const vyn_test_arg_t *list = find_arg(call, "tags");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->kind, VYN_TEST_ARG_LIST);
    ASSERT_EQ(list->item_count, 3u);
    EXPECT_EQ(list->items[0].kind, VYN_TEST_ARG_TEXT);
    EXPECT_STREQ(list->items[0].bytes, "red");
    // A null element keeps its place in the list, so the count stays 3 and "blue" stays at index
    // 2.
    EXPECT_EQ(list->items[1].kind, VYN_TEST_ARG_NULL);
    EXPECT_STREQ(list->items[2].bytes, "blue");

    const vyn_test_arg_t *content = find_arg(call, "content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->kind, VYN_TEST_ARG_BYTES);
    ASSERT_EQ(content->length, 3u);
    EXPECT_EQ(std::memcmp(content->bytes, blob, 3), 0);
    EXPECT_EQ(content->bytes[3], '\0');

    const vyn_test_arg_t *comparand = find_arg(call, "comparand");
    ASSERT_NE(comparand, nullptr);
    EXPECT_EQ(comparand->kind, VYN_TEST_ARG_NULL);
    // The length the caller passed is kept even though there were no bytes to copy.
    EXPECT_EQ(comparand->length, 4u);

    // 2.5 is exact in binary, so comparing for equality is sound.
    EXPECT_EQ(find_arg(call, "value")->d, 2.5);

    const vyn_test_arg_t *record = find_arg(call, "record");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->item_count, 2u);
    EXPECT_STREQ(record->items[0].name, "expiry_ms");
    EXPECT_EQ(record->items[0].i, -1);
    // An empty list is still a list, with 0 items, and is not turned into null.
    EXPECT_EQ(record->items[1].kind, VYN_TEST_ARG_LIST);
    EXPECT_EQ(record->items[1].item_count, 0u);
}

TEST_F(Recording, OffByDefaultAndOnClears) {
    vyn_version();
    {
        Calls calls;
        EXPECT_EQ(calls.size(), 0u) << "recorded while off";
    }
    vyn_test_record(1);
    vyn_version();
    vyn_test_record(1); // on again: starts afresh
    vyn_build();
    vyn_test_record(0);
    vyn_version(); // off: not kept, but the log stays
    Calls calls;
    // Of the four calls one is left: the first came before recording, the second was cleared by
    // switching on again, and the last came after switching off.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].function, "vyn_build");
}

TEST_F(Recording, TestFunctionsAreNotRecorded) {
    vyn_test_record(1);
    vyn_test_open_handles();
    vyn_test_live_allocations();
    vyn_test_log_callbacks();
    vyn_test_credentials_held("a", "b");
    vyn_test_thread_id();
    vyn_test_log(VYN_LOG_INFO, nullptr, "x", 0);
    vyn_test_inject("vyn_connect", VYN_TIMEOUT, 1, 0);
    vyn_test_clear_injections();
    // Takes a snapshot and frees it at once; neither half may show up in the log.
    vyn_test_calls_free(vyn_test_take_calls());
    Calls calls;
    EXPECT_EQ(calls.size(), 0u);
}

TEST_F(Recording, SnapshotsAreIndependentCopies) {
    vyn_test_record(1);
    std::string uri = unique_uri("copied");
    Handle handle;
    vyn_connect(handle, uri.c_str());
    Calls first;
    // Empties the log after the first snapshot was taken. That snapshot must keep its two calls,
    // and recording stays on for the next one.
    vyn_test_clear_calls();
    uri.assign(uri.size(), '#'); // the caller's buffer changes; the record must not
    vyn_version();
    Calls second;

    // Opening the handle is call 0, which puts the connect at index 1.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_STREQ(first[1].function, "vyn_connect");
    EXPECT_EQ(std::string(find_arg(first[1], "uri")->bytes).find('#'), std::string::npos);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_STREQ(second[0].function, "vyn_version");

    // An index equal to the count is one past the end and gives null.
    EXPECT_EQ(vyn_test_calls_at(first.get(), first.size()), nullptr);
    EXPECT_EQ(vyn_test_calls_count(nullptr), 0u);
    EXPECT_EQ(vyn_test_calls_at(nullptr, 0), nullptr);
    vyn_test_calls_free(nullptr);
}

std::atomic<int> nested_calls{0};

void nesting_sink(int32_t, const vyn_log_time_t *, uint64_t, uint64_t, const char *message) {
    // Reacts to this one log line alone, so the connect below leads to exactly one nested call.
    if (std::strstr(message, "connected to") != nullptr) {
        ++nested_calls;
        vyn_error(VYN_CREATED);
    }
}

TEST_F(Recording, OrderIsTheOrderCallsStarted) {
    nested_calls = 0;
    // Registered before recording starts, as is the handle below, so the log holds only the
    // connect and the call made inside it.
    ASSERT_EQ(vyn_log_add_callback(nesting_sink, nullptr), VYN_SUCCESS);
    Handle handle;
    vyn_test_record(1);
    vyn_connect(handle, unique_uri().c_str()); // its log line makes a call inside it
    Calls calls;
    ASSERT_EQ(nested_calls.load(), 1);
    ASSERT_EQ(calls.size(), 2u);
    // vyn_error starts and ends while the connect is still running. A log written when calls
    // return would list it first.
    EXPECT_STREQ(calls[0].function, "vyn_connect");
    EXPECT_STREQ(calls[1].function, "vyn_error");
}

TEST_F(Recording, ThreadIsTheCallers) {
    vyn_test_record(1);
    uint64_t other = 0;
    std::thread([&] {
        other = vyn_test_thread_id();
        // Finished before vyn_build starts, because the thread is joined first; this fixes the
        // order in the log and makes other ready to read.
        vyn_version();
    }).join();
    vyn_build();
    Calls calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].thread, other);
    EXPECT_EQ(calls[1].thread, vyn_test_thread_id());
    EXPECT_NE(other, vyn_test_thread_id());
}

TEST(ThreadId, SmallDistinctAndStable) {
    std::set<uint64_t> ids;
    // Guards only the set. The ids are fetched outside the lock, so the threads can ask for them
    // at the same time.
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int n = 0; n < 8; ++n) {
        threads.emplace_back([&] {
            uint64_t id = vyn_test_thread_id();
            EXPECT_EQ(vyn_test_thread_id(), id);
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(id);
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    // Some threads may end before others start, so this also requires that an id is not given out
    // again once its thread is gone.
    EXPECT_EQ(ids.size(), 8u);
    EXPECT_EQ(ids.count(vyn_test_thread_id()), 0u);
    // The set is ordered, so rbegin is the largest id.
    EXPECT_LT(*ids.rbegin(), 10000u);
}

} // namespace
