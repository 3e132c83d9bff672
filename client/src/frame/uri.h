// Cluster URIs: vyn://HOST:PORT[,HOST:PORT...] names the nodes of a
// networked cluster, vyn+embedded://NAME a cluster held in this process.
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

// False, leaving `endpoints` unspecified, when `uri` is null or not a valid URI.
bool parse_uri(const char *uri, std::vector<Endpoint> &endpoints);

// The NAME of vyn+embedded://NAME: 1 to 64 letters, digits, '.', '_' or '-'.
// False when `uri` is not of that form.
bool parse_embedded_uri(const char *uri, std::string &name);
constexpr const char *kEmbeddedScheme = "vyn+embedded://";

// The name of the cluster the endpoints designate: the same for every spelling
// of the same set (order, repeats, letter case, IPv6 notation).
std::string cluster_identity(std::vector<Endpoint> endpoints);

} // namespace vyn

#endif
