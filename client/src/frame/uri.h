// Cluster URIs: vyn://HOST:PORT[,HOST:PORT...] names the nodes of a
// networked cluster, vyns://HOST:PORT[,HOST:PORT...][?ca=PATH] the same
// over TLS, vyn+embedded://NAME a cluster held in this process.
#ifndef VYN_URI_H
#define VYN_URI_H

#include <cstdint>
#include <string>
#include <vector>

namespace vyn {

struct Endpoint {
    std::string host; // lower-case name, dotted quad, or "[ipv6]" in inet_ntop form
    uint16_t port = 0;
};

// How the nodes are spoken to: plain TCP, or TLS trusting the system's
// store or the one CA file named.
struct Link {
    bool tls = false;
    std::string ca_file; // an absolute path; empty: the system's store
};

// False, leaving `endpoints` and `link` unspecified, when `uri` is null or
// not a valid URI.
bool parse_uri(const char *uri, std::vector<Endpoint> &endpoints, Link &link);
// The plain vyn:// form only.
bool parse_uri(const char *uri, std::vector<Endpoint> &endpoints);

// The NAME of vyn+embedded://NAME: 1 to 64 letters, digits, '.', '_' or '-'.
// False when `uri` is not of that form.
bool parse_embedded_uri(const char *uri, std::string &name);
constexpr const char *kEmbeddedScheme = "vyn+embedded://";

// The name of the cluster the endpoints designate: the same for every spelling
// of the same set (order, repeats, letter case, IPv6 notation), and the
// way it is reached.
std::string cluster_identity(std::vector<Endpoint> endpoints, const Link &link = Link{});

} // namespace vyn

#endif
