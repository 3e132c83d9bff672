// The networked engine: connecting for real, and what it keeps on Redis.
// Networked.* needs no server; RedisServer.* runs on VYN_TEST_URI only.
#include "entry_support.h"
#include "redis_engine.h"
#include "support.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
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

// The nodes VYN_TEST_URI names, and the trust its TLS needs (null
// without TLS).
void networked_nodes(std::vector<vyn::Endpoint> &endpoints,
                     std::shared_ptr<const vyn::TlsTrust> &tls) {
    std::string uri = vyn_testing::networked_uri();
    ASSERT_FALSE(uri.empty()) << "these tests run with VYN_TEST_URI";
    vyn::Link link;
    ASSERT_TRUE(vyn::parse_uri(uri.c_str(), endpoints, link)) << uri;
    if (link.tls) {
        std::string reason;
        tls = vyn::TlsTrust::make(link.ca_file, reason);
        ASSERT_TRUE(tls) << reason;
    }
}

// The first node of VYN_TEST_URI, spoken to directly, over TLS too when
// the URI says so.
class RedisServer : public vyn_testing::Connected {
  protected:
    void SetUp() override {
        Connected::SetUp();
        std::vector<vyn::Endpoint> endpoints;
        std::shared_ptr<const vyn::TlsTrust> tls;
        ASSERT_NO_FATAL_FAILURE(networked_nodes(endpoints, tls));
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
    // Sends the command to every node the URI names, each on a connection
    // of its own.
    void everywhere(const std::vector<std::string> &parts) {
        std::vector<vyn::Endpoint> endpoints;
        std::shared_ptr<const vyn::TlsTrust> tls;
        ASSERT_NO_FATAL_FAILURE(networked_nodes(endpoints, tls));
        for (const vyn::Endpoint &endpoint : endpoints) {
            vyn::RedisNode node(endpoint.host, endpoint.port, vyn::Timeouts{}, tls);
            vyn::Command command;
            for (const std::string &part : parts) {
                command << part;
            }
            vyn::Failure failure;
            vyn::Reply reply = node.call(command, failure);
            EXPECT_TRUE(reply && reply->type != REDIS_REPLY_ERROR)
                << node.name() << " " << parts[0] << " " << failure.reason;
        }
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
        EXPECT_TRUE(key.substr(0, 7) == "vyn:e:{" || key.substr(0, 7) == "vyn:v:{") << key;
    }
    EXPECT_EQ(vyn_remove(handle, "{a}"), VYN_SUCCESS);
    EXPECT_EQ(vyn_testing::blob_get(handle, "a").bytes, "a");
    EXPECT_EQ(vyn_testing::blob_get(handle, "%7Ba%7D").bytes, "%7Ba%7D");
}

// A purge removes every key of the layout, those an earlier layout left
// (blob contents without their time) too, and no other key of the server.
TEST_F(RedisServer, PurgeRemovesTheLayoutsKeysAndNoOther) {
    ASSERT_EQ(vyn_blob_put(handle, "kept-not", "x", 1, 0), VYN_SUCCESS);
    const std::string others[] = {"other:{a}", "vyn:z:{a}", "vyn-b:{a}"};
    for (const std::string &key : {std::string("vyn:b:{old}"), std::string("vyn:d:{t#1#2}"),
                                   others[0], others[1], others[2]}) {
        vyn::Reply set = vyn_testing::networked_command(handle, key, {"SET", key, "1"});
        ASSERT_TRUE(set && set->type != REDIS_REPLY_ERROR) << key;
    }
    ASSERT_EQ(vyn_purge_all(handle, 60), VYN_SUCCESS) << last_error(handle);
    std::vector<std::string> left = vyn_testing::networked_keys(handle, "*");
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              std::set<std::string>(std::begin(others), std::end(others)));
    for (const std::string &key : others) { // not the purge's, so not the next test's
        vyn_testing::networked_command(handle, key, {"DEL", key});
    }
}

// A connection the server closed while idle (its timeout, a restart) is
// made anew before the next call sends anything, so that call succeeds; a
// person reading the log learns of it.
TEST_F(RedisServer, ConnectionsClosedWhileIdleAreMadeAgain) {
    ASSERT_EQ(vyn_blob_put(handle, "before", "x", 1, 0), VYN_SUCCESS);
    vyn_log_callback_id_t sink = 0;
    ASSERT_EQ(vyn_log_add_callback(vyn_testing::capture_sink_1, &sink), VYN_SUCCESS);
    vyn_testing::clear_captured_lines();
    everywhere({"CLIENT", "KILL", "TYPE", "normal", "SKIPME", "yes"});
    EXPECT_EQ(vyn_blob_put(handle, "after", "y", 1, 0), VYN_SUCCESS) << last_error(handle);
    EXPECT_EQ(vyn_testing::blob_get(handle, "after").bytes, "y");
    EXPECT_EQ(vyn_log_remove_callback(sink), VYN_SUCCESS);
    for (const char *text :
         {"closed the connection while it was idle", "connected again to node"}) {
        std::vector<vyn_testing::LogLine> lines = vyn_testing::lines_containing(text);
        ASSERT_FALSE(lines.empty()) << text;
        EXPECT_EQ(lines.front().level, VYN_LOG_WARNING) << text;
    }
}

// A call the server answers late, though in time, is logged for a person
// to look at.
TEST_F(RedisServer, SlowAnswersAreLoggedAtWarning) {
    ASSERT_EQ(vyn_blob_put(handle, "slow", "x", 1, 0), VYN_SUCCESS);
    vyn_log_callback_id_t sink = 0;
    ASSERT_EQ(vyn_log_add_callback(vyn_testing::capture_sink_1, &sink), VYN_SUCCESS);
    vyn_testing::clear_captured_lines();
    everywhere({"CLIENT", "PAUSE", "1200"});
    EXPECT_EQ(vyn_testing::blob_get(handle, "slow").bytes, "x") << last_error(handle);
    // So are a batch's updates sent ahead as plain SETs.
    std::vector<vyn_operation_t> ops(2);
    vyn_init_operations(ops.data(), ops.size());
    const char *aliases[] = {"slow", "slow-2"};
    for (std::size_t n = 0; n < ops.size(); ++n) {
        ops[n].kind = VYN_OP_BLOB_UPDATE;
        ops[n].alias = aliases[n];
        ops[n].op.write.content_bytes = "y";
        ops[n].op.write.content_length = 1;
    }
    ASSERT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), 2u) << last_error(handle);
    everywhere({"CLIENT", "PAUSE", "1200"});
    ASSERT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), 2u) << last_error(handle);
    EXPECT_EQ(vyn_log_remove_callback(sink), VYN_SUCCESS);
    std::vector<vyn_testing::LogLine> lines = vyn_testing::lines_containing("ms to answer");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, VYN_LOG_WARNING);
    EXPECT_NE(lines[0].message.find("a call of 1 command took "), std::string::npos)
        << lines[0].message;
    EXPECT_EQ(lines[1].level, VYN_LOG_WARNING);
    EXPECT_NE(lines[1].message.find("a call of 2 commands took "), std::string::npos)
        << lines[1].message;
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);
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

// A blob's content lies in one of two keys, by whether the blob expires,
// and carries the entry's expiry: so a plain SET XX of the first is an
// update only of a blob without expiry.
TEST_F(RedisServer, ABlobsContentKeyFollowsItsExpiry) {
    const int64_t later = vyn::now_ms() + 600 * 1000;
    const vyn::EntryKeys keys = vyn::keys_of("moving");
    auto expiry_of = [&](const std::string &key) { // -2: no such key, -1: no expiry
        return vyn_testing::networked_command(handle, key, {"PEXPIRETIME", key})->integer;
    };
    const struct {
        const char *what;
        std::function<vyn_error_t()> step;
        const char *content;
        int64_t expiry;
    } steps[] = {
        {"put with an expiry", [&] { return vyn_blob_put(handle, "moving", "1", 1, later); }, "1",
         later},
        {"update without", [&] { return vyn_blob_update(handle, "moving", "2", 1, 0); }, "2", 0},
        {"expires_at", [&] { return vyn_expires_at(handle, "moving", later + 1); }, "2", later + 1},
        {"update with the same",
         [&] { return vyn_blob_update(handle, "moving", "3", 1, later + 1); }, "3", later + 1},
        {"expires_at 0", [&] { return vyn_expires_at(handle, "moving", 0); }, "3", 0},
        {"update without, again", [&] { return vyn_blob_update(handle, "moving", "4", 1, 0); }, "4",
         0},
        {"get_and_update with one",
         [&] { return vyn_testing::blob_get_and_update(handle, "moving", "5", later + 2).code; },
         "5", later + 2},
        {"update without, from one", [&] { return vyn_blob_update(handle, "moving", "6", 1, 0); },
         "6", 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(s.step(), VYN_SUCCESS) << last_error(handle);
        EXPECT_EQ(vyn_testing::blob_get(handle, "moving").bytes, s.content);
        vyn_entry_metadata_t metadata{};
        ASSERT_EQ(vyn_get_metadata(handle, "moving", &metadata), VYN_SUCCESS);
        EXPECT_EQ(metadata.expiry.seconds * 1000 + metadata.expiry.nanoseconds / 1000000, s.expiry);
        EXPECT_EQ(metadata.content_size, 1u);
        const int64_t key_expiry = s.expiry == 0 ? -1 : s.expiry;
        EXPECT_EQ(expiry_of(s.expiry == 0 ? keys.value : keys.expiring), key_expiry);
        EXPECT_EQ(expiry_of(s.expiry == 0 ? keys.expiring : keys.value), -2);
        EXPECT_EQ(expiry_of(keys.entry), key_expiry);
    }
}

// What a client cut off between the two steps of attaching or detaching
// leaves behind is never read as a link.
TEST_F(RedisServer, TagStepsCutHalfWayReportNothing) {
    ASSERT_EQ(vyn_blob_put(handle, "entry", "x", 1, 0), VYN_SUCCESS);
    vyn::EntryKeys tag = vyn::keys_of("tag");
    // The first step of attaching alone: the tag and its index entry.
    vyn::Reply indexed =
        vyn_testing::networked_command(handle, tag.entry,
                                       {"FCALL", "vyn_tag_index", "5", tag.entry, tag.tags,
                                        tag.tagged, tag.value, tag.expiring, "entry"});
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
                                   {"FCALL", "vyn_tag_unlink", "5", entry.entry, entry.tags,
                                    entry.tagged, entry.value, entry.expiring, "tag", linked});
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

TEST_F(RedisServer, ABatchRecordTheServerRefusesFailsAloneWithItsCallsCode) {
    // An entry key that is no hash: the server refuses what reads it.
    const std::string spoilt = vyn::keys_of("spoilt").entry;
    vyn_testing::networked_command(handle, spoilt, {"SET", spoilt, "x"});
    vyn_error_t single = vyn_blob_update(handle, "spoilt", "y", 1, 0);
    EXPECT_NE(single, VYN_SUCCESS);
    std::vector<vyn_operation_t> ops(3);
    vyn_init_operations(ops.data(), ops.size());
    const char *aliases[] = {"before-spoilt", "spoilt", "after-spoilt"};
    for (std::size_t n = 0; n < ops.size(); ++n) {
        ops[n].kind = VYN_OP_BLOB_UPDATE;
        ops[n].alias = aliases[n];
        ops[n].op.write.content_bytes = "y";
        ops[n].op.write.content_length = 1;
    }
    EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), 2u);
    EXPECT_EQ(ops[0].result_code, VYN_CREATED);
    EXPECT_EQ(ops[1].result_code, single);
    EXPECT_EQ(ops[2].result_code, VYN_CREATED);
    EXPECT_EQ(vyn_testing::blob_get(handle, "after-spoilt").bytes, "y");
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
    // So does a batch: its call of many writes (an update with an expiry),
    // and the calls of updates a plain SET could not carry out.
    struct Update {
        const char *alias;
        int64_t expiry_ms;
        vyn_error_t code;
    };
    auto run_after_flush = [&](const std::vector<Update> &updates) {
        raw({"FUNCTION", "FLUSH"});
        std::vector<vyn_operation_t> ops(updates.size());
        vyn_init_operations(ops.data(), ops.size());
        for (std::size_t n = 0; n < ops.size(); ++n) {
            ops[n].kind = VYN_OP_BLOB_UPDATE;
            ops[n].alias = updates[n].alias;
            ops[n].op.write.content_bytes = "y";
            ops[n].op.write.content_length = 1;
            ops[n].op.write.expiry_ms = updates[n].expiry_ms;
        }
        EXPECT_EQ(vyn_run_batch(fresh, ops.data(), ops.size()), ops.size()) << last_error(fresh);
        for (std::size_t n = 0; n < ops.size(); ++n) {
            EXPECT_EQ(ops[n].result_code, updates[n].code) << ops[n].alias;
            EXPECT_EQ(vyn_testing::blob_get(fresh, ops[n].alias).bytes, "y") << ops[n].alias;
        }
    };
    const int64_t later = vyn::now_ms() + 3600 * 1000;
    run_after_flush({{"batch-after-flush", later, VYN_CREATED},
                     {"after-flush", 0, VYN_SUCCESS},
                     {"set-after-flush", 0, VYN_CREATED}});
    run_after_flush({{"set-after-second-flush", 0, VYN_CREATED}});
}

} // namespace

// Users of the cluster, on every node the URI names.
class RedisUsers : public RedisServer {
  protected:
    void TearDown() override {
        for (const std::string &user : made_) {
            everywhere({"ACL", "DELUSER", user});
        }
        RedisServer::TearDown();
    }
    // A user with every right but those `rules` take away, on the keys of
    // `keys` only (a Redis key pattern).
    void make_user(const std::string &name, const std::string &secret, const std::string &keys,
                   std::initializer_list<std::string> rules = {}) {
        std::vector<std::string> command = {"ACL",        "SETUSER",  name, "reset", "on",
                                            ">" + secret, "~" + keys, "&*", "+@all"};
        command.insert(command.end(), rules);
        everywhere(command);
        made_.push_back(name);
    }
    std::vector<std::string> made_;
};

// Every node connection acts as the user, also one made again after the
// node dropped it; forgetting the credentials acts as nobody in particular.
TEST_F(RedisUsers, CredentialsHoldOnEveryConnectionUntilForgotten) {
    make_user("t-user", "t-secret-9", "vyn:?:{t.*", {"-@dangerous", "+info", "+cluster|slots"});
    ASSERT_EQ(vyn_option_set_user_credentials(handle, "t-user", "t-secret-9"), VYN_SUCCESS)
        << last_error(handle);
    EXPECT_EQ(vyn_blob_put(handle, "t.own", "x", 1, 0), VYN_SUCCESS) << last_error(handle);
    EXPECT_EQ(vyn_blob_put(handle, "u.other", "x", 1, 0), VYN_ACCESS_DENIED);
    std::string error = last_error(handle);
    EXPECT_NE(error.find("NOPERM"), std::string::npos) << error;
    everywhere({"CLIENT", "KILL", "USER", "t-user"});
    EXPECT_EQ(vyn_blob_put(handle, "t.again", "y", 1, 0), VYN_SUCCESS) << last_error(handle);
    EXPECT_EQ(vyn_blob_put(handle, "u.again", "y", 1, 0), VYN_ACCESS_DENIED);

    ASSERT_EQ(vyn_reset_session(handle), VYN_SUCCESS);
    EXPECT_EQ(last_error(handle), "");
    EXPECT_EQ(vyn_test_credentials_held("t-user", "t-secret-9"), 0);
    EXPECT_EQ(vyn_blob_put(handle, "u.other", "x", 1, 0), VYN_SUCCESS) << last_error(handle);
}

// A refused login fails at once, names the node and never the secret, and
// the handle then acts as nobody: every call fails the same way.
TEST_F(RedisUsers, RefusedCredentialsFailEveryCallAtOnce) {
    make_user("t-user", "t-secret-9", "*");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vyn_option_set_user_credentials(handle, "t-user", "wrong-secret-77"),
              VYN_AUTHENTICATION_FAILED);
    std::string error = last_error(handle);
    EXPECT_NE(error.find("WRONGPASS"), std::string::npos) << error;
    EXPECT_EQ(error.find("wrong-secret-77"), std::string::npos) << error;
    EXPECT_EQ(vyn_blob_put(handle, "t.x", "x", 1, 0), VYN_AUTHENTICATION_FAILED);
    EXPECT_EQ(vyn_testing::blob_get(handle, "t.x").code, VYN_AUTHENTICATION_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    everywhere({"ACL", "SETUSER", "t-user", "off"});
    EXPECT_EQ(vyn_option_set_user_credentials(handle, "t-user", "t-secret-9"),
              VYN_AUTHENTICATION_FAILED);
    ASSERT_EQ(vyn_option_set_user_credentials(handle, "", ""), VYN_SUCCESS);
    EXPECT_EQ(vyn_blob_put(handle, "t.x", "x", 1, 0), VYN_SUCCESS) << last_error(handle);
}

// Asked of every primary first: a user who may not remove every key of the
// layout removes none.
TEST_F(RedisUsers, PurgeWithoutTheRightRemovesNothing) {
    for (const char *alias : {"p.1", "p.2", "q.1", "r.1"}) {
        ASSERT_EQ(vyn_blob_put(handle, alias, "x", 1, 0), VYN_SUCCESS);
    }
    make_user("no-unlink", "s-1", "*", {"-unlink"});
    make_user("p-only", "s-2", "vyn:?:{p.*");
    for (const char *user : {"no-unlink", "p-only"}) {
        ASSERT_EQ(vyn_option_set_user_credentials(handle, user, user[0] == 'n' ? "s-1" : "s-2"),
                  VYN_SUCCESS)
            << last_error(handle);
        EXPECT_EQ(vyn_purge_all(handle, 60), VYN_ACCESS_DENIED) << user;
        std::string error = last_error(handle);
        EXPECT_NE(error.find("none was removed"), std::string::npos) << error;
        EXPECT_EQ(error.find("q.1"), std::string::npos) << error;
    }
    ASSERT_EQ(vyn_option_set_user_credentials(handle, "", ""), VYN_SUCCESS);
    EXPECT_EQ(vyn_testing::stored_count(handle), 4u);
    EXPECT_EQ(vyn_purge_all(handle, 60), VYN_SUCCESS);
    EXPECT_EQ(vyn_testing::stored_count(handle), 0u);
}

TEST_F(RedisServer, PublicKeyIsRefusedRatherThanIgnored) {
    EXPECT_EQ(vyn_option_set_cluster_public_key(handle, "some-key"), VYN_OPERATION_DISABLED);
    std::string error = last_error(handle);
    EXPECT_NE(error.find("TLS"), std::string::npos) << error;
    EXPECT_EQ(vyn_option_set_cluster_public_key(handle, ""), VYN_SUCCESS);
}
