// Which node holds which key, and sending commands there: the slot map of a
// Redis Cluster (or the one node of a single server), redirects, and
// bounded retries of what certainly did not run.
#ifndef VYN_REDIS_TOPOLOGY_H
#define VYN_REDIS_TOPOLOGY_H

#include "redis_node.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vyn {

constexpr int kSlotCount = 16384;

// The cluster slot of a key: CRC16 of its hash tag (or of the whole key).
int key_slot(std::string_view key);

// One command to send: its key decides the node. `idempotent` commands (reads)
// may be sent again after a lost answer; the others only when nothing reached
// the node.
struct Routed {
    Command *command = nullptr;
    const std::string *key = nullptr;
    bool idempotent = false;
    Reply reply;                     // null when none came
    Failure failure;                 // why, when `reply` is null
    const RedisNode *node = nullptr; // the node that answered, for the reasons of errors
};

// exchange_all(), and a warning in the log when the answers took long.
void exchange_all_watched(std::vector<NodeExchange> &exchanges);

class Topology {
  public:
    // With `tls`, every node, including those the slot map and redirects
    // name later, is spoken to over TLS.
    explicit Topology(Timeouts timeouts, std::shared_ptr<const TlsTrust> tls = nullptr)
        : timeouts_(timeouts), tls_(std::move(tls)) {}

    // The first node of a single server, or of a cluster whose slot map
    // `refresh` then reads.
    RedisNode &add_node(const std::string &host, uint16_t port);
    bool is_cluster() const { return cluster_; }
    bool uses_tls() const { return tls_ != nullptr; }
    void set_cluster(bool cluster) { cluster_ = cluster; }
    // Reads the slot map from the first node that answers.
    vyn_error_t refresh(std::string &reason);

    // The nodes that hold slots now (the one node of a single server).
    std::vector<RedisNode *> primaries() const;
    std::size_t replica_count() const { return replicas_; }
    void disconnect_all();
    // Who every node's connection acts as.
    Identity &identity() { return identity_; }

    // Sends each command to the node of its key, every node's at once, and
    // follows MOVED and ASK; waits out TRYAGAIN, CLUSTERDOWN and a node that
    // cannot be reached (a failover in progress) within the retry window.
    void route(std::vector<Routed> &items);
    // The same for one command, with nothing on the heap on its way.
    void route(Routed &item);

    // The node that holds the key's slot now, null when none does.
    RedisNode *node_of(const std::string &key) const;
    RedisNode *node_of_slot(int slot) const;

  private:
    struct Retries;
    // What one answer asks of the rounds: to go again, after a wait, with
    // the slot map read anew first.
    struct Next {
        bool again = false;
        bool wait = false;
        bool stale = false;
    };
    // Takes what came back for `item` from `node`, following a redirect
    // (`asked` is then the node to ask next, once).
    Next settle(Routed &item, RedisNode *node, Reply reply, const Failure &failure, int &redirects,
                RedisNode *&asked);
    // Between rounds: false once the retry window is over; waits and reads
    // the slot map as `next` asks. `first` names what went wrong in the log.
    bool another_round(Retries &retries, Next next, const Routed &first);
    // The index in nodes_ of that node, which is added when it is new.
    int index_named_locked(const std::string &host, uint16_t port);
    void redirect(int slot, const std::string &host, uint16_t port, bool permanent,
                  RedisNode *&target);

    const Timeouts timeouts_;
    const std::shared_ptr<const TlsTrust> tls_;
    Identity identity_; // before the nodes, which point at it
    bool cluster_ = false;
    mutable std::shared_mutex mutex_;               // guards what follows
    std::vector<std::unique_ptr<RedisNode>> nodes_; // every node met; never shrinks
    std::vector<int> slots_;                        // slot -> index into nodes_, -1: none
    std::size_t replicas_ = 0;
};

} // namespace vyn

#endif
