// The networked engine: connecting for real, and what it keeps on Redis.
// Networked.* needs no server; RedisServer.* runs on VYN_TEST_URI only.
#include "entry_support.h"
#include "redis_engine.h"
#include "support.h"

#include <hiredis/hiredis.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using vyn_testing::Handle;
using vyn_testing::last_error;

// A loopback socket bound to a port the kernel chose; listening or not.
class LoopbackPort {
  public:
    explicit LoopbackPort(bool listening) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (listening) {
            EXPECT_EQ(listen(fd_, 4), 0);
        }
    }
    ~LoopbackPort() { close(fd_); }
    std::string uri() const { return "vyn://127.0.0.1:" + std::to_string(port_); }
    std::string node() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(Networked, UnreachableNodeIsRefusedAndNamed) {
    LoopbackPort closed(false); // bound, not listening: connecting is refused
    Handle handle;
    EXPECT_EQ(vyn_connect(handle, closed.uri().c_str()), VYN_CONNECTION_REFUSED);
    std::string error = last_error(handle);
    EXPECT_NE(error.find(closed.node()), std::string::npos) << error;
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    // Never an embedded cluster in its place.
    EXPECT_EQ(vyn_blob_put(handle, "a", "x", 1, 0), VYN_NOT_CONNECTED);
}

TEST(Networked, EverySeedDownNamesEachOne) {
    LoopbackPort first(false), second(false);
    std::string uri = first.uri() + "," + second.node();
    Handle handle;
    EXPECT_EQ(vyn_connect(handle, uri.c_str()), VYN_CONNECTION_REFUSED);
    std::string error = last_error(handle);
    EXPECT_NE(error.find(first.node()), std::string::npos) << error;
    EXPECT_NE(error.find(second.node()), std::string::npos) << error;
}

TEST(Networked, NodeThatNeverAnswersTimesOut) {
    LoopbackPort silent(true); // the kernel accepts; nobody answers
    Handle handle;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vyn_connect(handle, silent.uri().c_str()), VYN_TIMEOUT);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(5));
    std::string error = last_error(handle);
    EXPECT_NE(error.find(silent.node()), std::string::npos) << error;
    EXPECT_NE(error.find("no answer within"), std::string::npos) << error;
    EXPECT_EQ(error.find("TLS"), std::string::npos) << error;
}

// The first node of VYN_TEST_URI, spoken to directly, over TLS too when
// the URI says so.
class RedisServer : public vyn_testing::Connected {
  protected:
    void SetUp() override {
        Connected::SetUp();
        std::string uri = vyn_testing::networked_uri();
        ASSERT_FALSE(uri.empty()) << "RedisServer tests run with VYN_TEST_URI";
        std::vector<vyn::Endpoint> endpoints;
        vyn::Link link;
        ASSERT_TRUE(vyn::parse_uri(uri.c_str(), endpoints, link)) << uri;
        std::shared_ptr<const vyn::TlsTrust> tls;
        if (link.tls) {
            std::string reason;
            tls = vyn::TlsTrust::make(link.ca_file, reason);
            ASSERT_TRUE(tls) << reason;
        }
        node_ = std::make_unique<vyn::RedisNode>(endpoints[0].host, endpoints[0].port,
                                                 vyn::Timeouts{}, tls);
    }
    vyn::Reply raw(std::initializer_list<std::string> parts) {
        vyn::Command command;
        for (const std::string &part : parts) {
            command << part;
        }
        vyn::Failure failure;
        vyn::Reply reply = node_->call(command, failure);
        EXPECT_NE(reply, nullptr) << failure.reason;
        return reply;
    }
    std::unique_ptr<vyn::RedisNode> node_;
};

TEST_F(RedisServer, HostileAliasesKeepToTheirOwnKeys) {
    const std::string aliases[] = {
        "{a}",
        "a",
        "a}",
        "{",
        "}",
        "{}",
        "a{b}c",
        "%7Ba%7D",
        "%",
        "%25",
        "x y",
        "line\r\nbreak",
        "vyn:e:{a}",
        "vyn:g:{a}",
        "*",
        "?[]",
        std::string(10000, 'L'),
        "\xff\xfe",
        "FUNCTION FLUSH",
    };
    for (const std::string &alias : aliases) {
        ASSERT_EQ(vyn_blob_put(handle, alias.c_str(), alias.data(), alias.size(), 0), VYN_SUCCESS)
            << alias;
    }
    for (const std::string &alias : aliases) {
        vyn_testing::Content got = vyn_testing::blob_get(handle, alias);
        EXPECT_EQ(got.code, VYN_SUCCESS) << alias;
        EXPECT_EQ(got.bytes, alias);
        EXPECT_EQ(vyn::alias_of_key(vyn::keys_of(alias).entry), alias);
    }
    EXPECT_EQ(vyn_testing::stored_count(handle), std::size(aliases));
    // Nothing outside the layout's keys: an entry and a content per blob.
    vyn::Reply all = raw({"KEYS", "*"});
    for (std::size_t n = 0; n < all->elements; ++n) {
        std::string key(all->element[n]->str, all->element[n]->len);
        EXPECT_TRUE(key.substr(0, 7) == "vyn:e:{" || key.substr(0, 7) == "vyn:b:{") << key;
    }
    EXPECT_EQ(vyn_remove(handle, "{a}"), VYN_SUCCESS);
    EXPECT_EQ(vyn_testing::blob_get(handle, "a").bytes, "a");
    EXPECT_EQ(vyn_testing::blob_get(handle, "%7Ba%7D").bytes, "%7Ba%7D");
}

// A connection the server closed while idle (its timeout, a restart) is
// made anew before the next call sends anything, so that call succeeds.
TEST_F(RedisServer, ConnectionsClosedWhileIdleAreMadeAgain) {
    ASSERT_EQ(vyn_blob_put(handle, "before", "x", 1, 0), VYN_SUCCESS);
    vyn::Reply killed = raw({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
    ASSERT_EQ(killed->type, REDIS_REPLY_INTEGER);
    EXPECT_GE(killed->integer, 1);
    EXPECT_EQ(vyn_blob_put(handle, "after", "y", 1, 0), VYN_SUCCESS) << last_error(handle);
    EXPECT_EQ(vyn_testing::blob_get(handle, "after").bytes, "y");
}

// Calls reuse the connection; over TLS too, where the session tickets a
// node sends after the handshake are no reason to connect again.
TEST_F(RedisServer, ConnectionIsKeptBetweenCalls) {
    auto connections = [&] {
        vyn::Reply info = raw({"INFO", "stats"});
        std::string_view text = vyn::reply_text(info.get());
        std::size_t at = text.find("total_connections_received:");
        return at == std::string_view::npos ? -1 : std::atol(text.data() + at + 27);
    };
    ASSERT_EQ(vyn_blob_put(handle, "kept", "x", 1, 0), VYN_SUCCESS);
    long before = connections();
    ASSERT_GT(before, 0);
    for (int n = 0; n < 20; ++n) {
        ASSERT_EQ(vyn_testing::blob_get(handle, "kept").bytes, "x");
    }
    EXPECT_EQ(connections(), before);
}

TEST_F(RedisServer, HandlesShareTheData) {
    Handle other;
    ASSERT_EQ(vyn_connect(other, vyn_testing::networked_uri().c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(handle, "counter", 1, 0), VYN_SUCCESS);
    int64_t result = 0;
    ASSERT_EQ(vyn_int_add(other, "counter", 41, &result), VYN_SUCCESS);
    EXPECT_EQ(result, 42);
    int64_t seen = 0;
    EXPECT_EQ(vyn_int_get(handle, "counter", &seen), VYN_SUCCESS);
    EXPECT_EQ(seen, 42);
}

// What a client cut off between the two steps of attaching or detaching
// leaves behind is never read as a link.
TEST_F(RedisServer, TagStepsCutHalfWayReportNothing) {
    ASSERT_EQ(vyn_blob_put(handle, "entry", "x", 1, 0), VYN_SUCCESS);
    vyn::EntryKeys tag = vyn::keys_of("tag");
    // The first step of attaching alone: the tag and its index entry.
    vyn::Reply indexed = vyn_testing::networked_command(
        handle, tag.entry,
        {"FCALL", "vyn_tag_index", "4", tag.entry, tag.tags, tag.tagged, tag.value, "entry"});
    ASSERT_EQ(indexed->type, REDIS_REPLY_ARRAY);
    EXPECT_EQ(vyn_has_tag(handle, "entry", "tag"), VYN_TAG_NOT_SET);
    EXPECT_TRUE(vyn_testing::tagged_with(handle, "tag").empty());
    EXPECT_TRUE(vyn_testing::tags_of(handle, "entry").empty());
    vyn_entry_metadata_t metadata{};
    ASSERT_EQ(vyn_get_metadata(handle, "tag", &metadata), VYN_SUCCESS);
    EXPECT_EQ(metadata.tagged_count, 0u);

    // A whole attach after it; then the first step of detaching alone.
    ASSERT_EQ(vyn_attach_tag(handle, "entry", "tag"), VYN_SUCCESS);
    EXPECT_EQ(vyn_testing::tagged_with(handle, "tag"), std::vector<std::string>{"entry"});
    vyn::EntryKeys entry = vyn::keys_of("entry");
    vyn::Reply incarnation =
        vyn_testing::networked_command(handle, tag.entry, {"HGET", tag.entry, "n"});
    std::string linked(incarnation->str, incarnation->len);
    vyn_testing::networked_command(handle, entry.entry,
                                   {"FCALL", "vyn_tag_unlink", "4", entry.entry, entry.tags,
                                    entry.tagged, entry.value, "tag", linked});
    EXPECT_EQ(vyn_has_tag(handle, "entry", "tag"), VYN_TAG_NOT_SET);
    EXPECT_TRUE(vyn_testing::tagged_with(handle, "tag").empty());

    // A tag removed and made again does not inherit the old links.
    ASSERT_EQ(vyn_attach_tag(handle, "entry", "tag"), VYN_SUCCESS);
    ASSERT_EQ(vyn_remove(handle, "tag"), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "other", "y", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "other", "tag"), VYN_SUCCESS);
    EXPECT_EQ(vyn_has_tag(handle, "entry", "tag"), VYN_TAG_NOT_SET);
    EXPECT_EQ(vyn_testing::tagged_with(handle, "tag"), std::vector<std::string>{"other"});
}

TEST_F(RedisServer, FunctionsAreLoadedOverOthersAndAfterAFlush) {
    raw({"FUNCTION", "LOAD", "REPLACE",
         "#!lua name=vynbase\nredis.register_function('vyn_version', function() return 'old' "
         "end)"});
    Handle fresh;
    ASSERT_EQ(vyn_connect(fresh, vyn_testing::networked_uri().c_str()), VYN_SUCCESS)
        << last_error(fresh);
    EXPECT_EQ(vyn_blob_put(fresh, "after-upgrade", "x", 1, 0), VYN_SUCCESS) << last_error(fresh);
    // Lost while connected: a call that found no function ran nothing, so
    // it loads them and runs.
    raw({"FUNCTION", "FLUSH"});
    EXPECT_EQ(vyn_blob_put(fresh, "after-flush", "x", 1, 0), VYN_SUCCESS) << last_error(fresh);
}

} // namespace
