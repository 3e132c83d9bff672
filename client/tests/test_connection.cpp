#include "embedded_support.h"
#include "session.h"
#include "support.h"

#include <climits>
#include <cctype>
#include <cstring>
#include <functional>

namespace {

using vyn_testing::Handle;
using vyn_testing::last_error;
using vyn_testing::LibraryTest;
using vyn_testing::unique_uri;

class Connection : public LibraryTest {};

std::shared_ptr<vyn::Cluster> cluster_of(vyn_handle_t handle) {
    return vyn_testing::embedded_cluster(handle);
}

std::size_t entry_count(const vyn::Cluster &cluster) {
    return cluster.read([](const vyn::Entries &entries) { return entries.size(); });
}

void put_entry(vyn::Cluster &cluster, const std::string &alias) {
    cluster.write([&](vyn::Entries &entries) { entries[alias].content = "content of " + alias; });
}

TEST_F(Connection, OpenAndCloseCountHandlesWithRisingSerials) {
    uint64_t before = vyn_test_open_handles();
    vyn_handle_t first = vyn_open_tcp();
    vyn_handle_t second = vyn_open_tcp();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(vyn::handle_serial(second), vyn::handle_serial(first) + 1);
    EXPECT_EQ(vyn_test_open_handles(), before + 2);

    vyn_close(first);
    EXPECT_EQ(vyn_test_open_handles(), before + 1);
    vyn_close(first); // closed already: ignored
    EXPECT_EQ(vyn_test_open_handles(), before + 1);
    vyn_close(second);
    EXPECT_EQ(vyn_test_open_handles(), before);
}

TEST_F(Connection, ClosedHandleNeverAliasesANewOne) {
    vyn_handle_t old_handle = vyn_open_tcp();
    vyn_close(old_handle);
    Handle fresh;
    EXPECT_NE(old_handle, fresh.get());
    EXPECT_EQ(vyn_connect(old_handle, unique_uri().c_str()), VYN_INVALID_HANDLE);
    EXPECT_EQ(cluster_of(fresh), nullptr);
}

TEST_F(Connection, HandlesThatAreNotOpenAreRefused) {
    vyn_handle_t closed = vyn_open_tcp();
    vyn_close(closed);
    int local = 0;
    const struct {
        const char *what;
        vyn_handle_t handle;
    } handles[] = {
        {"null", nullptr},
        {"closed", closed},
        {"foreign pointer", reinterpret_cast<vyn_handle_t>(&local)},
        {"misaligned token", reinterpret_cast<vyn_handle_t>(uintptr_t{0x11})},
        {"never issued", reinterpret_cast<vyn_handle_t>(~uintptr_t{0xF})},
    };
    const std::string uri = unique_uri();
    const struct {
        const char *function;
        std::function<vyn_error_t(vyn_handle_t)> call;
    } calls[] = {
        {"vyn_connect", [&](vyn_handle_t h) { return vyn_connect(h, uri.c_str()); }},
        {"vyn_purge_all", [](vyn_handle_t h) { return vyn_purge_all(h, 5); }},
        {"vyn_option_set_user_credentials",
         [](vyn_handle_t h) { return vyn_option_set_user_credentials(h, "user", "secret"); }},
        {"vyn_option_set_cluster_public_key",
         [](vyn_handle_t h) { return vyn_option_set_cluster_public_key(h, "key"); }},
        {"vyn_get_last_error",
         [](vyn_handle_t h) {
             vyn_message_t message{nullptr, 0};
             return vyn_get_last_error(h, nullptr, &message);
         }},
    };
    uint64_t open_before = vyn_test_open_handles();
    for (const auto &h : handles) {
        for (const auto &c : calls) {
            EXPECT_EQ(c.call(h.handle), VYN_INVALID_HANDLE) << c.function << " on " << h.what;
        }
        vyn_close(h.handle);
        EXPECT_EQ(vyn_test_open_handles(), open_before) << "closing " << h.what;
    }
    EXPECT_EQ(vyn_test_credentials_held("user", "secret"), 0);
}

TEST_F(Connection, SecondConnectIsRefusedAndKeepsTheFirstCluster) {
    Handle handle;
    const std::string first = unique_uri("first");
    const std::string second = unique_uri("second");
    ASSERT_EQ(vyn_connect(handle, first.c_str()), VYN_SUCCESS);
    std::shared_ptr<vyn::Cluster> cluster = cluster_of(handle);
    ASSERT_NE(cluster, nullptr);

    for (const std::string &uri : {first, second}) {
        EXPECT_EQ(vyn_connect(handle, uri.c_str()), VYN_INVALID_STATE);
        EXPECT_EQ(cluster_of(handle), cluster);
    }
    std::string error = last_error(handle);
    EXPECT_EQ(error.rfind(vyn_error(VYN_INVALID_STATE), 0), 0u) << error;
    EXPECT_NE(error.find(first), std::string::npos) << error;
    // An invalid URI is refused as such even on a connected handle.
    EXPECT_EQ(vyn_connect(handle, "vyn://"), VYN_INVALID_URI);
}

TEST_F(Connection, FailedConnectLeavesTheHandleUnconnected) {
    Handle handle;
    EXPECT_EQ(vyn_connect(handle, "vyn://no-port"), VYN_INVALID_URI);
    EXPECT_EQ(vyn_purge_all(handle, 5), VYN_NOT_CONNECTED);
    EXPECT_EQ(vyn_connect(handle, unique_uri().c_str()), VYN_SUCCESS);
    EXPECT_EQ(vyn_purge_all(handle, 5), VYN_SUCCESS);
}

TEST_F(Connection, PurgeNeedsAPositiveTimeoutAndAConnection) {
    Handle unconnected, connected;
    ASSERT_EQ(vyn_connect(connected, unique_uri().c_str()), VYN_SUCCESS);
    put_entry(*cluster_of(connected), "kept");
    for (int32_t timeout : {0, -1, INT32_MIN}) {
        EXPECT_EQ(vyn_purge_all(connected, timeout), VYN_INVALID_ARGUMENT) << timeout;
        EXPECT_EQ(vyn_purge_all(unconnected, timeout), VYN_INVALID_ARGUMENT) << timeout;
    }
    EXPECT_EQ(entry_count(*cluster_of(connected)), 1u);
    EXPECT_EQ(vyn_purge_all(unconnected, 1), VYN_NOT_CONNECTED);
    EXPECT_EQ(vyn_purge_all(connected, INT32_MAX), VYN_SUCCESS);
    EXPECT_EQ(entry_count(*cluster_of(connected)), 0u);
}

TEST_F(Connection, HandlesOfOneClusterShareItsData) {
    const std::string a = unique_uri("shared");
    const std::string b = a;
    const std::string other = unique_uri("other");

    auto h1 = std::make_unique<Handle>();
    auto h2 = std::make_unique<Handle>();
    Handle h3;
    ASSERT_EQ(vyn_connect(*h1, a.c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_connect(*h2, b.c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_connect(h3, other.c_str()), VYN_SUCCESS);
    ASSERT_EQ(cluster_of(*h1), cluster_of(*h2));
    ASSERT_NE(cluster_of(*h1), cluster_of(h3));

    put_entry(*cluster_of(*h1), "one");
    put_entry(*cluster_of(h3), "elsewhere");
    EXPECT_EQ(entry_count(*cluster_of(*h2)), 1u);

    ASSERT_EQ(vyn_purge_all(*h2, 5), VYN_SUCCESS);
    EXPECT_EQ(entry_count(*cluster_of(*h1)), 0u);
    EXPECT_EQ(entry_count(*cluster_of(h3)), 1u) << "a purge reached another cluster";

    // Data outlives every handle of its cluster.
    put_entry(*cluster_of(*h1), "two");
    h1.reset();
    h2.reset();
    Handle later;
    ASSERT_EQ(vyn_connect(later, a.c_str()), VYN_SUCCESS);
    EXPECT_EQ(cluster_of(later)->read([](const vyn::Entries &e) { return e.count("two"); }), 1u);
}

TEST_F(Connection, LastErrorIsEmptyUntilAFailure) {
    Handle handle;
    vyn_message_t message{nullptr, 99};
    ASSERT_EQ(vyn_get_last_error(handle, nullptr, &message), VYN_SUCCESS);
    ASSERT_NE(message.data, nullptr);
    EXPECT_EQ(message.length, 0u);
    EXPECT_STREQ(message.data, "");
}

TEST_F(Connection, LastErrorNamesTheFailureAndItsContext) {
    Handle handle;
    const char *bad_uri = "vyn://bad-host:0";
    ASSERT_EQ(vyn_connect(handle, bad_uri), VYN_INVALID_URI);
    std::string error = last_error(handle);
    EXPECT_EQ(error.rfind(vyn_error(VYN_INVALID_URI), 0), 0u) << error;
    EXPECT_NE(error.find(bad_uri), std::string::npos) << error;

    // Successes leave it; the next failure replaces it.
    ASSERT_EQ(vyn_connect(handle, unique_uri().c_str()), VYN_SUCCESS);
    EXPECT_EQ(last_error(handle), error);
    ASSERT_EQ(vyn_purge_all(handle, 0), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(last_error(handle).rfind(vyn_error(VYN_INVALID_ARGUMENT), 0), 0u);
}

TEST_F(Connection, LastErrorTextStaysWhileOtherCallsFail) {
    Handle handle;
    ASSERT_EQ(vyn_connect(handle, "vyn://first-failure"), VYN_INVALID_URI);
    vyn_message_t message{nullptr, 0};
    ASSERT_EQ(vyn_get_last_error(handle, nullptr, &message), VYN_SUCCESS);
    const std::string seen(message.data, message.length);
    ASSERT_EQ(vyn_purge_all(handle, -5), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(message.data, message.length), seen);
}

TEST_F(Connection, LastErrorRefusesBadArguments) {
    Handle handle;
    ASSERT_EQ(vyn_connect(handle, "vyn://x"), VYN_INVALID_URI);
    int reserved = 0;
    const char *sentinel = "untouched";
    vyn_message_t message{sentinel, 7};
    EXPECT_EQ(vyn_get_last_error(handle, &reserved, &message), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(message.data, sentinel);
    EXPECT_EQ(message.length, 7u);
    EXPECT_EQ(vyn_get_last_error(handle, nullptr, nullptr), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_get_last_error(nullptr, nullptr, &message), VYN_INVALID_HANDLE);
    EXPECT_EQ(message.data, sentinel);
    // Its own failure is the handle's last one now.
    EXPECT_EQ(last_error(handle).rfind(vyn_error(VYN_INVALID_ARGUMENT), 0), 0u);
}

TEST_F(Connection, UserInfoInAUriStaysOutOfTheLastError) {
    Handle handle;
    ASSERT_EQ(vyn_connect(handle, "vyn://admin:hunter2@host:1"), VYN_INVALID_URI);
    std::string error = last_error(handle);
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_NE(error.find("host:1"), std::string::npos) << error;
}

TEST_F(Connection, CredentialArgumentsAreChecked) {
    const struct {
        const char *user;
        const char *secret;
        vyn_error_t code;
        bool held;
    } cases[] = {
        {nullptr, "pa55word", VYN_INVALID_ARGUMENT, false},
        {"user", nullptr, VYN_INVALID_ARGUMENT, false},
        {nullptr, nullptr, VYN_INVALID_ARGUMENT, false},
        {"", "pa55word", VYN_INVALID_ARGUMENT, false},
        {"", "", VYN_SUCCESS, false},
        {"user", "", VYN_SUCCESS, true},
        {"user", "pa55word", VYN_SUCCESS, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "(null)") + "/" +
                     (c.secret ? c.secret : "(null)"));
        Handle handle;
        EXPECT_EQ(vyn_option_set_user_credentials(handle, c.user, c.secret), c.code);
        if (c.user && c.secret) {
            EXPECT_EQ(vyn_test_credentials_held(c.user, c.secret), c.held ? 1 : 0);
        }
        if (c.code != VYN_SUCCESS) {
            std::string error = last_error(handle);
            EXPECT_EQ(error.rfind(vyn_error(c.code), 0), 0u) << error;
            EXPECT_EQ(error.find("pa55word"), std::string::npos) << error;
        }
    }
}

TEST_F(Connection, CredentialsAreHeldUntilReplacedClearedOrClosed) {
    auto handle = std::make_unique<Handle>();
    ASSERT_EQ(vyn_option_set_user_credentials(*handle, "alice", "s3cret"), VYN_SUCCESS);
    const struct {
        const char *user;
        const char *secret;
        int held;
    } probes[] = {
        {"alice", "s3cret", 1}, {"alice", "s3cre", 0},  {"alice", "s3cretX", 0},
        {"bob", "s3cret", 0},   {"Alice", "s3cret", 0}, {nullptr, "s3cret", 0},
    };
    for (const auto &p : probes) {
        EXPECT_EQ(vyn_test_credentials_held(p.user, p.secret), p.held)
            << (p.user ? p.user : "(null)") << "/" << p.secret;
    }

    ASSERT_EQ(vyn_option_set_user_credentials(*handle, "bob", "other"), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_credentials_held("alice", "s3cret"), 0);
    EXPECT_EQ(vyn_test_credentials_held("bob", "other"), 1);

    ASSERT_EQ(vyn_option_set_user_credentials(*handle, "", ""), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_credentials_held("bob", "other"), 0);

    ASSERT_EQ(vyn_option_set_user_credentials(*handle, "carol", "pw"), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_credentials_held("carol", "pw"), 1);
    handle.reset();
    EXPECT_EQ(vyn_test_credentials_held("carol", "pw"), 0);
}

TEST(Secret, AssignCompareWipe) {
    vyn::Secret secret;
    EXPECT_FALSE(secret.equals("", 0)) << "an unset secret matches nothing";
    secret.assign("abc\0def", 7);
    EXPECT_EQ(secret.size(), 7u);
    EXPECT_TRUE(secret.equals("abc\0def", 7));
    EXPECT_FALSE(secret.equals("abc", 3));
    EXPECT_FALSE(secret.equals("abc\0deg", 7));
    secret.assign("x", 1);
    EXPECT_TRUE(secret.equals("x", 1));
    secret.wipe();
    EXPECT_EQ(secret.size(), 0u);
    EXPECT_FALSE(secret.equals("x", 1));
}

TEST_F(Connection, PublicKeyIsStored) {
    Handle handle;
    EXPECT_EQ(vyn_option_set_cluster_public_key(handle, nullptr), VYN_INVALID_ARGUMENT);
    for (const char *key : {"PPm5wnT4fHAqqqbMnfuf8Jm1E0jiLCR4iW86EFe/z9w=", ""}) {
        ASSERT_EQ(vyn_option_set_cluster_public_key(handle, key), VYN_SUCCESS);
        std::shared_ptr<vyn::Session> session = vyn::find_session(handle);
        std::lock_guard<std::mutex> lock(session->mutex);
        EXPECT_EQ(session->public_key, key);
    }
}

// What a request may leave on a shared handle is gone after the reset; the
// connection and its data stay.
TEST_F(Connection, ResetForgetsCredentialsKeyAndLastError) {
    Handle handle;
    ASSERT_EQ(vyn_connect(handle, unique_uri().c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_reset_session(handle), VYN_SUCCESS) << "nothing to forget";
    ASSERT_EQ(vyn_blob_put(handle, "kept", "x", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_option_set_user_credentials(handle, "alice", "s3cret"), VYN_SUCCESS);
    ASSERT_EQ(vyn_option_set_cluster_public_key(handle, "key"), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "kept", "x", 1, 0), VYN_ALIAS_ALREADY_EXISTS);
    ASSERT_NE(last_error(handle), "");

    ASSERT_EQ(vyn_reset_session(handle), VYN_SUCCESS);
    EXPECT_EQ(last_error(handle), "");
    EXPECT_EQ(vyn_test_credentials_held("alice", "s3cret"), 0);
    {
        std::shared_ptr<vyn::Session> session = vyn::find_session(handle);
        std::lock_guard<std::mutex> lock(session->mutex);
        EXPECT_EQ(session->public_key, "");
    }
    const void *content = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(vyn_blob_get(handle, "kept", &content, &length), VYN_SUCCESS);
    vyn_release(handle, content);
    EXPECT_EQ(vyn_reset_session(nullptr), VYN_INVALID_HANDLE);
}

} // namespace
