#include "session.h"
#include "support.h"
#include "uri.h"

#include <string>

namespace {

using vyn_testing::Handle;

const std::string kLongLabel(64, 'a');

struct UriCase {
    const char *uri;
    bool valid;
};

const UriCase kUriCases[] = {
    // names
    {"vyn://localhost:2836", true},
    {"vyn://db-1.example.com:2836", true},
    {"vyn://UPPER.Example.COM:2836", true},
    {"vyn://1st.host:2836", true},
    {"vyn://a:1", true},
    {"vyn://a:65535", true},
    // IPv4
    {"vyn://127.0.0.1:2836", true},
    {"vyn://0.0.0.0:1", true},
    {"vyn://255.255.255.255:65535", true},
    // bracketed IPv6
    {"vyn://[::1]:2836", true},
    {"vyn://[fe80::1:2]:3", true},
    {"vyn://[2001:DB8::A]:4", true},
    {"vyn://[::ffff:10.0.0.1]:5", true},
    // several endpoints
    {"vyn://a:1,b:2,c:3", true},
    {"vyn://[::1]:1,10.0.0.1:2,host.example:3", true},
    {"vyn://a:1,a:1", true},

    {nullptr, false},
    {"", false},
    // scheme
    {"vyn://", false},
    {"vyn:/host:1", false},
    {"vyn//host:1", false},
    {"VYN://host:1", false},
    {"http://host:1", false},
    {"host:1", false},
    // port
    {"vyn://host", false},
    {"vyn://host:", false},
    {"vyn://:1", false},
    {"vyn://host:0", false},
    {"vyn://host:65536", false},
    {"vyn://host:99999", false},
    {"vyn://host:123456", false},
    {"vyn://host:+1", false},
    {"vyn://host:-1", false},
    {"vyn://host:01", false},
    {"vyn://host:0x10", false},
    {"vyn://host:1:2", false},
    // endpoint list
    {"vyn://host:1,", false},
    {"vyn://,host:1", false},
    {"vyn://a:1,,b:2", false},
    // whitespace
    {"vyn://host:1 ", false},
    {" vyn://host:1", false},
    {"vyn://ho st:1", false},
    {"vyn://host :1", false},
    {"vyn://host: 1", false},
    {"vyn://host:1\n", false},
    {"vyn://a:1, b:2", false},
    // IPv6 without brackets or with broken ones
    {"vyn://::1:2836", false},
    {"vyn://fe80::1:2836", false},
    {"vyn://[::1]", false},
    {"vyn://[::1]2836", false},
    {"vyn://[::1:2836", false},
    {"vyn://[]:1", false},
    {"vyn://[fe80::1%eth0]:1", false},
    {"vyn://[127.0.0.1]:1", false},
    {"vyn://[host]:1", false},
    // IPv4
    {"vyn://256.1.1.1:1", false},
    {"vyn://1.2.3.256:1", false},
    {"vyn://1.2.3:1", false},
    {"vyn://1.2.3.4.5:1", false},
    {"vyn://1..3.4:1", false},
    {"vyn://01.2.3.4:1", false},
    {"vyn://1.2.3.4.:1", false},
    // names
    {"vyn://-host:1", false},
    {"vyn://host-:1", false},
    {"vyn://a.-b:1", false},
    {"vyn://a..b:1", false},
    {"vyn://.a:1", false},
    {"vyn://a.:1", false},
    {"vyn://ho_st:1", false},
    {"vyn://user@host:1", false},
    {"vyn://user:secret@host:1", false},
    // anything after the endpoints
    {"vyn://host:1/", false},
    {"vyn://host:1/path", false},
    {"vyn://host:1?timeout=5", false},
    {"vyn://host:1#frag", false},
};

TEST(Uri, AcceptsExactlyTheValidForms) {
    for (const UriCase &c : kUriCases) {
        SCOPED_TRACE(c.uri ? c.uri : "(null)");
        std::vector<vyn::Endpoint> endpoints;
        EXPECT_EQ(vyn::parse_uri(c.uri, endpoints), c.valid);
    }
}

TEST(Uri, LabelAndNameLengthLimits) {
    const std::string label63(63, 'a');
    const std::string name253 =
        label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const struct {
        std::string host;
        bool valid;
    } cases[] = {
        {label63, true},
        {kLongLabel, false},
        {name253, true},
        {name253 + "c", false},
    };
    for (const auto &c : cases) {
        std::vector<vyn::Endpoint> endpoints;
        std::string uri = "vyn://" + c.host + ":1";
        EXPECT_EQ(vyn::parse_uri(uri.c_str(), endpoints), c.valid) << c.host.size();
    }
}

// Valid networked URIs are left out: connecting to them reaches for the network.
TEST(Uri, ConnectRefusesWhatTheParserRefuses) {
    for (const UriCase &c : kUriCases) {
        if (c.valid) {
            continue;
        }
        SCOPED_TRACE(c.uri ? c.uri : "(null)");
        Handle handle;
        EXPECT_EQ(vyn_connect(handle, c.uri), VYN_INVALID_URI);
        EXPECT_EQ(vyn::session_engine(*vyn::find_session(handle)), nullptr);
    }
}

// vyns:// is the TLS form of the same endpoints; its one parameter names
// the CA file, as an absolute path of plain characters.
TEST(Uri, TlsFormAndItsCaFile) {
    const struct {
        const char *uri;
        bool valid;
        const char *ca_file;
    } cases[] = {
        {"vyns://localhost:6380", true, ""},
        {"vyns://127.0.0.1:1,[::1]:2,db.example:3", true, ""},
        {"vyns://a:1?ca=/etc/vynbase/ca.pem", true, "/etc/vynbase/ca.pem"},
        {"vyns://a:1,b:2?ca=/tmp/x-y_z+1.crt", true, "/tmp/x-y_z+1.crt"},
        {"vyns://", false, ""},
        {"VYNS://a:1", false, ""},
        {"vyns:/a:1", false, ""},
        {"vyn://a:1?ca=/ca.pem", false, ""},       // a CA means TLS
        {"vyns://a:1?ca=", false, ""},             // empty
        {"vyns://a:1?ca=ca.pem", false, ""},       // relative: to which directory?
        {"vyns://a:1?ca=/a b.pem", false, ""},     // a space
        {"vyns://a:1?ca=/a,b:2", false, ""},       // a list separator
        {"vyns://a:1?ca=/a?ca=/b", false, ""},     // a second parameter
        {"vyns://a:1?ca=/a&verify=no", false, ""}, // any other parameter
        {"vyns://a:1?verify=no", false, ""},
        {"vyns://a:1?ca=/%2e%2e/ca.pem", false, ""}, // no escapes
        {"vyns://a:1?ca=file:/ca.pem", false, ""},
        {"vyns://a:1?CA=/ca.pem", false, ""},
        {"vyns://a:1?", false, ""},
        {"vyns://a:1/?ca=/ca.pem", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        std::vector<vyn::Endpoint> endpoints;
        vyn::Link link;
        ASSERT_EQ(vyn::parse_uri(c.uri, endpoints, link), c.valid);
        if (c.valid) {
            EXPECT_TRUE(link.tls);
            EXPECT_EQ(link.ca_file, c.ca_file);
        } else {
            Handle handle;
            EXPECT_EQ(vyn_connect(handle, c.uri), VYN_INVALID_URI);
        }
    }
    std::string longest = "/" + std::string(1023, 'p');
    std::vector<vyn::Endpoint> endpoints;
    vyn::Link link;
    EXPECT_TRUE(vyn::parse_uri(("vyns://a:1?ca=" + longest).c_str(), endpoints, link));
    EXPECT_FALSE(vyn::parse_uri(("vyns://a:1?ca=" + longest + "p").c_str(), endpoints, link));
    // The plain-only form refuses TLS.
    EXPECT_FALSE(vyn::parse_uri("vyns://a:1", endpoints));
}

TEST(Uri, EmbeddedNamesAreShortAndPlain) {
    const UriCase cases[] = {
        {"vyn+embedded://demo", true},  {"vyn+embedded://a.b_c-9", true},
        {"vyn+embedded://", false},     {"vyn+embedded://two words", false},
        {"vyn+embedded://a/b", false},  {"vyn+embedded://host:1", false},
        {"VYN+EMBEDDED://demo", false}, {"vyn+embedded:/demo", false},
    };
    for (const UriCase &c : cases) {
        SCOPED_TRACE(c.uri);
        std::string name;
        EXPECT_EQ(vyn::parse_embedded_uri(c.uri, name), c.valid);
        Handle handle;
        EXPECT_EQ(vyn_connect(handle, c.uri), c.valid ? VYN_SUCCESS : VYN_INVALID_URI);
    }
    std::string long_name(64, 'n');
    std::string name;
    EXPECT_TRUE(vyn::parse_embedded_uri(("vyn+embedded://" + long_name).c_str(), name));
    EXPECT_FALSE(vyn::parse_embedded_uri(("vyn+embedded://" + long_name + "n").c_str(), name));
}

std::string identity_of(const char *uri) {
    std::vector<vyn::Endpoint> endpoints;
    vyn::Link link;
    EXPECT_TRUE(vyn::parse_uri(uri, endpoints, link)) << uri;
    return vyn::cluster_identity(endpoints, link);
}

TEST(Uri, IdentityIgnoresSpelling) {
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"vyn://a:1,b:2", "vyn://b:2,a:1", true},
        {"vyn://Host.Example:1", "vyn://host.example:1", true},
        {"vyn://a:1", "vyn://a:1,a:1", true},
        {"vyn://a:1,b:2", "vyn://b:2,A:1,b:2", true},
        {"vyn://[::1]:5", "vyn://[0:0:0:0:0:0:0:1]:5", true},
        {"vyn://[FE80::A]:5", "vyn://[fe80::a]:5", true},
        {"vyn://a:1", "vyn://a:2", false},
        {"vyn://a:1", "vyn://b:1", false},
        {"vyn://a:1", "vyn://a:1,b:2", false},
        {"vyn://1.2.3.4:1", "vyn://1.2.3.5:1", false},
        {"vyn://[::1]:1", "vyn://[::2]:1", false},
        {"vyn://ab:1", "vyn://a:1,b:1", false},
        {"vyns://a:1,b:2", "vyns://b:2,A:1", true},
        {"vyns://a:1?ca=/c.pem", "vyns://a:1,a:1?ca=/c.pem", true},
        {"vyn://a:1", "vyns://a:1", false},
        {"vyns://a:1", "vyns://a:1?ca=/c.pem", false},
        {"vyns://a:1?ca=/c.pem", "vyns://a:1?ca=/d.pem", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(identity_of(c.a) == identity_of(c.b), c.same);
    }
}

TEST(Uri, IdentityIsSortedAndLowerCase) {
    EXPECT_EQ(identity_of("vyn://Zed:9,[::FFFF:1.2.3.4]:8,10.0.0.1:7,alpha:6,alpha:6"),
              "vyn://10.0.0.1:7,[::ffff:1.2.3.4]:8,alpha:6,zed:9");
}

} // namespace
