// TLS to Redis: what is refused, and why. RedisTls.* runs with
// VYN_TEST_URI naming a TLS server with ?ca=DIR/ca.pem (the test script's
// CA, which also left DIR/other-ca.pem, a CA that signed nothing) and
// VYN_TEST_PLAIN_URI a plain server.
#include "support.h"
#include "uri.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

using vyn_testing::Handle;
using vyn_testing::last_error;

class RedisTls : public vyn_testing::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        const char *tls = std::getenv("VYN_TEST_URI");
        const char *plain = std::getenv("VYN_TEST_PLAIN_URI");
        ASSERT_TRUE(tls != nullptr && plain != nullptr)
            << "RedisTls tests run with VYN_TEST_URI and VYN_TEST_PLAIN_URI";
        uri_ = tls;
        std::vector<vyn::Endpoint> endpoints;
        vyn::Link link;
        ASSERT_TRUE(vyn::parse_uri(tls, endpoints, link) && link.tls && !link.ca_file.empty())
            << tls;
        port_ = std::to_string(endpoints[0].port);
        ca_ = link.ca_file;
        ca_dir_ = ca_.substr(0, ca_.rfind('/'));
        plain_node_ = std::string(plain).substr(std::string("vyn://").size());
    }
    std::string uri_, port_, ca_, ca_dir_, plain_node_;
};

TEST_F(RedisTls, ConnectsAndSaysSo) {
    ASSERT_EQ(vyn_log_add_callback(vyn_testing::capture_sink_1, nullptr), VYN_SUCCESS);
    Handle handle;
    ASSERT_EQ(vyn_connect(handle, uri_.c_str()), VYN_SUCCESS) << last_error(handle);
    ASSERT_EQ(vyn_blob_update(handle, "tls.check", "over TLS", 8, 0), VYN_CREATED);
    const void *bytes = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(vyn_blob_get(handle, "tls.check", &bytes, &length), VYN_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char *>(bytes), length), "over TLS");
    vyn_release(handle, bytes);
    EXPECT_EQ(vyn_remove(handle, "tls.check"), VYN_SUCCESS);
    auto lines = vyn_testing::lines_containing("connected to " + uri_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find(", TLS)"), std::string::npos) << lines[0].message;
}

// Each refusal is quick, has its code, and names the node and the reason.
TEST_F(RedisTls, WhatCannotBeTrustedIsRefused) {
    const std::string node = "127.0.0.1:" + port_;
    const struct {
        std::string uri;
        std::vector<vyn_error_t> codes; // the one expected, or those chance picks from
        std::string names;
        std::string reason;
    } cases[] = {
        {"vyns://" + node + "?ca=" + ca_dir_ + "/other-ca.pem",
         {VYN_CONNECTION_REFUSED},
         node,
         "certificate not accepted"},
        // The system's store does not know the test CA.
        {"vyns://" + node, {VYN_CONNECTION_REFUSED}, node, "certificate not accepted"},
        // The certificate names 127.0.0.1, not localhost.
        {"vyns://localhost:" + port_ + "?ca=" + ca_,
         {VYN_CONNECTION_REFUSED},
         "localhost:" + port_,
         "hostname mismatch"},
        {"vyn://" + node, {VYN_CONNECTION_REFUSED}, node, "vyns://"},
        // A plain server reads the greeting as a command line: it waits for
        // the line's end, or answers when one of the greeting's random bytes
        // is a line feed.
        {"vyns://" + plain_node_ + "?ca=" + ca_,
         {VYN_TIMEOUT, VYN_CONNECTION_REFUSED},
         plain_node_,
         "does the node speak TLS on this port?"},
        {"vyns://" + node + "?ca=" + ca_dir_ + "/missing.pem",
         {VYN_CONNECTION_REFUSED},
         ca_dir_ + "/missing.pem",
         "No such file"},
        {"vyns://" + node + "?ca=" + ca_dir_,
         {VYN_CONNECTION_REFUSED},
         ca_dir_,
         "not a regular file"},
        {"vyns://" + node + "?ca=/dev/zero",
         {VYN_CONNECTION_REFUSED},
         "/dev/zero",
         "not a regular file"},
        // A file that holds no certificate: the server's key.
        {"vyns://" + node + "?ca=" + ca_dir_ + "/server.key",
         {VYN_CONNECTION_REFUSED},
         "server.key",
         "no PEM certificate"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        Handle handle;
        auto start = std::chrono::steady_clock::now();
        vyn_error_t code = vyn_connect(handle, c.uri.c_str());
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << code;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        std::string error = last_error(handle);
        EXPECT_NE(error.find(c.names), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(vyn_blob_put(handle, "a", "x", 1, 0), VYN_NOT_CONNECTED);
    }
}

} // namespace
