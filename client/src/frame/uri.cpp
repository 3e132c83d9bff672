/*
 * Turns cluster URIs into endpoints and link settings, and endpoints back into one canonical
 * string. parse_uri strips the scheme, cuts off the CA parameter, then splits the rest at commas
 * and passes each piece to parse_endpoint, which separates host from port and picks the IPv6, IPv4
 * or name parser. The parsers normalise while they check, so cluster_identity can compare hosts as
 * plain strings. It then needs only to sort and remove repeats for equal sets to give equal names.
 * The functions share no mutable state, and a refusal is a plain false with no reason given.
 */
#include "uri.h"

#include <algorithm>
#include <arpa/inet.h>
#include <string_view>

namespace vyn {

namespace {

constexpr std::string_view kScheme = "vyn://";
constexpr std::string_view kTlsScheme = "vyns://";
constexpr std::string_view kCaParameter = "?ca=";
// Inclusive: a path of exactly 1024 characters is accepted.
constexpr std::size_t kMaxPath = 1024;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Leading zeros are refused in ports and octets: "010" reads as octal to
// some resolvers, and one spelling per endpoint keeps identities simple.
bool parse_decimal(std::string_view text, std::size_t max_digits, unsigned long &value) {
    // A lone "0" passes, "00" does not. The digit limit also keeps the sum below from overflowing:
    // five digits reach 99999 at most.
    if (text.empty() || text.size() > max_digits || (text[0] == '0' && text.size() > 1)) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return false;
        }
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return true;
}

bool parse_port(std::string_view text, uint16_t &port) {
    unsigned long value = 0;
    // "65536" has five digits and gets through parse_decimal, so the range test is what refuses
    // it. It also makes the cast to 16 bits lossless.
    if (!parse_decimal(text, 5, value) || value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

bool parse_ipv4(std::string_view text) {
    int parts = 0;
    while (true) {
        std::size_t dot = text.find('.');
        unsigned long octet = 0;
        if (!parse_decimal(text.substr(0, dot), 3, octet) || octet > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// Appends to `host`, which must therefore arrive empty. "Node-1.Example" becomes "node-1.example".
// The limits of 253 and 63 are those of DNS names and labels, and a leading, trailing or doubled
// dot is refused as an empty label.
bool parse_name(std::string_view text, std::string &host) {
    if (text.empty() || text.size() > 253) {
        return false;
    }
    while (true) {
        std::size_t dot = text.find('.');
        std::string_view label = text.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (char c : label) {
            if (!is_alpha(c) && !is_digit(c) && c != '-') {
                return false;
            }
            host += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        host += '.';
        text.remove_prefix(dot + 1);
    }
}

// Goes through the binary address and back, so that different notations end up equal:
// "0:0:0:0:0:0:0:1" and "::1" both give "[::1]".
bool parse_ipv6(std::string_view text, std::string &host) {
    char canonical[INET6_ADDRSTRLEN];
    in6_addr address;
    if (text.empty() || text.size() >= sizeof canonical) {
        return false;
    }
    // inet_pton wants a terminated string, which a view into the middle of the URI is not.
    std::string copy(text);
    if (inet_pton(AF_INET6, copy.c_str(), &address) != 1 ||
        inet_ntop(AF_INET6, &address, canonical, sizeof canonical) == nullptr) {
        return false;
    }
    host = "[";
    host += canonical;
    host += ']';
    return true;
}

bool parse_host(std::string_view text, std::string &host) {
    // Digits and dots only: it is meant as an address, so "256.1.1.1" is no name.
    if (std::all_of(text.begin(), text.end(), [](char c) { return is_digit(c) || c == '.'; })) {
        // Stored as written: with leading zeros refused, a valid quad has just one spelling. An
        // empty text also takes this branch and fails in parse_ipv4.
        host = std::string(text);
        return parse_ipv4(text);
    }
    return parse_name(text, host);
}

bool parse_endpoint(std::string_view text, Endpoint &endpoint) {
    std::string_view port;
    if (!text.empty() && text[0] == '[') {
        std::size_t close = text.find(']');
        // When ']' is the last character, substr gives an empty view, which differs from ":" and
        // is refused. Past this test, close + 2 is at most the size of the text, so the next
        // substr cannot throw.
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
            return false;
        }
        port = text.substr(close + 2);
        if (!parse_ipv6(text.substr(1, close - 1), endpoint.host)) {
            return false;
        }
    } else {
        // The first colon splits, so an IPv6 address needs its brackets: "::1:80" would leave an
        // empty host and is refused, as is "a:1:2", whose port would be "1:2".
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        port = text.substr(colon + 1);
        if (!parse_host(text.substr(0, colon), endpoint.host)) {
            return false;
        }
    }
    return parse_port(port, endpoint.port);
}

// An absolute path of plain characters: it can only name a file to read,
// and nothing in it is taken for a further parameter, a list separator or
// an escape.
bool parse_ca_path(std::string_view text, std::string &path) {
    if (text.empty() || text.size() > kMaxPath || text[0] != '/') {
        return false;
    }
    for (char c : text) {
        if (!is_alpha(c) && !is_digit(c) && c != '/' && c != '.' && c != '_' && c != '-' &&
            c != '+') {
            return false;
        }
    }
    path = std::string(text);
    return true;
}

} // namespace

bool parse_uri(const char *uri, std::vector<Endpoint> &endpoints) {
    Link link;
    return parse_uri(uri, endpoints, link) && !link.tls;
}

bool parse_uri(const char *uri, std::vector<Endpoint> &endpoints, Link &link) {
    if (uri == nullptr) {
        return false;
    }
    std::string_view text(uri);
    link = Link{};
    if (text.substr(0, kTlsScheme.size()) == kTlsScheme) {
        link.tls = true;
        text.remove_prefix(kTlsScheme.size());
        // The query is cut off before the split at commas, so it applies to all endpoints and can
        // only stand at the end. The plain scheme has no such step: there a '?' stays in the
        // endpoint text and makes it invalid.
        std::size_t query = text.find('?');
        if (query != std::string_view::npos) {
            if (text.substr(query, kCaParameter.size()) != kCaParameter ||
                !parse_ca_path(text.substr(query + kCaParameter.size()), link.ca_file)) {
                return false;
            }
            text = text.substr(0, query);
        }
    } else if (text.substr(0, kScheme.size()) == kScheme) {
        text.remove_prefix(kScheme.size());
    } else {
        return false;
    }
    endpoints.clear();
    while (true) {
        std::size_t comma = text.find(',');
        Endpoint endpoint;
        // An empty piece has no colon and fails, so a trailing or doubled comma, or nothing after
        // the scheme, refuses the whole URI.
        if (!parse_endpoint(text.substr(0, comma), endpoint)) {
            return false;
        }
        endpoints.push_back(std::move(endpoint));
        if (comma == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(comma + 1);
    }
}

// `name` is written only on success. Letter case is kept, unlike in host names.
bool parse_embedded_uri(const char *uri, std::string &name) {
    if (uri == nullptr) {
        return false;
    }
    std::string_view text(uri);
    std::string_view scheme(kEmbeddedScheme);
    if (text.substr(0, scheme.size()) != scheme) {
        return false;
    }
    text.remove_prefix(scheme.size());
    if (text.empty() || text.size() > 64 || !std::all_of(text.begin(), text.end(), [](char c) {
            return is_alpha(c) || is_digit(c) || c == '.' || c == '_' || c == '-';
        })) {
        return false;
    }
    name = std::string(text);
    return true;
}

std::string cluster_identity(std::vector<Endpoint> endpoints, const Link &link) {
    auto key = [](const Endpoint &e) { return std::make_pair(e.host, e.port); };
    std::sort(endpoints.begin(), endpoints.end(),
              [&](const Endpoint &a, const Endpoint &b) { return key(a) < key(b); });
    // std::unique drops only adjacent repeats, so it depends on the sort above using the same key.
    endpoints.erase(
        std::unique(endpoints.begin(), endpoints.end(),
                    [&](const Endpoint &a, const Endpoint &b) { return key(a) == key(b); }),
        endpoints.end());
    std::string identity(link.tls ? kTlsScheme : kScheme);
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        if (i > 0) {
            identity += ',';
        }
        identity += endpoints[i].host;
        identity += ':';
        identity += std::to_string(endpoints[i].port);
    }
    // Part of the identity, so the same nodes reached with different CA files count as different
    // clusters.
    if (!link.ca_file.empty()) {
        identity += kCaParameter;
        identity += link.ca_file;
    }
    return identity;
}

} // namespace vyn
