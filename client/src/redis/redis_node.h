// One connection to one Redis node, and the commands sent over it.
#ifndef VYN_REDIS_NODE_H
#define VYN_REDIS_NODE_H

#include "credentials.h"
#include "redis_transport.h"
#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct redisReader;
struct redisReply;

namespace vyn {

// Bounds of every network wait. A node that accepts and never answers
// costs one call timeout, never a hang.
struct Timeouts {
    int connect_ms = 2000;
    int call_ms = 2000;
};

struct FreeReply {
    void operator()(redisReply *reply) const;
};
using Reply = std::unique_ptr<redisReply, FreeReply>;

// The arguments of one command; the texts must outlive it. Most commands
// have a few parts, kept inline: a batch makes one command per record.
class Command {
  public:
    Command &operator<<(std::string_view part) {
        if (count_ < kInline) {
            inline_parts_[count_] = part.data();
            inline_sizes_[count_] = part.size();
        } else {
            if (count_ == kInline) {
                more_parts_.assign(inline_parts_, inline_parts_ + kInline);
                more_sizes_.assign(inline_sizes_, inline_sizes_ + kInline);
            }
            more_parts_.push_back(part.data());
            more_sizes_.push_back(part.size());
        }
        ++count_;
        return *this;
    }
    int size() const { return count_; }
    const char **parts() { return count_ <= kInline ? inline_parts_ : more_parts_.data(); }
    const std::size_t *sizes() const {
        return count_ <= kInline ? inline_sizes_ : more_sizes_.data();
    }

  private:
    static constexpr int kInline = 10;
    int count_ = 0;
    const char *inline_parts_[kInline];
    std::size_t inline_sizes_[kInline];
    std::vector<const char *> more_parts_;
    std::vector<std::size_t> more_sizes_;
};

// What a failed exchange tells the caller: the code, and the reason with
// the node's name.
struct Failure {
    vyn_error_t code = VYN_SUCCESS;
    std::string reason;
    bool sent = false; // false: nothing reached the node, so nothing ran
};

// What a plain write (a SET) answers: a status, a null, or an error.
struct PlainAnswer {
    enum Kind : uint8_t { status, null, error };
    Kind kind = null;
    std::string text; // an error's
};

struct NodeExchange;

// Who every node connection of a handle acts as. A node compares the
// generation before each exchange: a change reaches a connection before
// its next command, and a connection that never had credentials pays
// nothing for it.
class Identity {
  public:
    void set(std::shared_ptr<const Credentials> credentials);
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
    std::shared_ptr<const Credentials> current(uint64_t &generation) const;

  private:
    mutable std::mutex mutex_;
    std::atomic<uint64_t> generation_{0};
    std::shared_ptr<const Credentials> credentials_; // null: none
};

// Codes of a login refused: sending again cannot help.
inline bool login_refused(vyn_error_t code) {
    return code == VYN_AUTHENTICATION_FAILED || code == VYN_AUTHENTICATION_REQUIRED;
}

class RedisNode {
  public:
    // With `tls`, every connection to the node is made over TLS;
    // `identity` (may be null) outlives the node.
    RedisNode(std::string host, uint16_t port, Timeouts timeouts,
              std::shared_ptr<const TlsTrust> tls = nullptr, const Identity *identity = nullptr);
    ~RedisNode();
    RedisNode(const RedisNode &) = delete;
    RedisNode &operator=(const RedisNode &) = delete;

    // "host:port"
    const std::string &name() const { return name_; }
    const std::string &host() const { return host_; }
    uint16_t port() const { return port_; }

    // Connects when not connected. A connection that failed is dropped and
    // made anew at the next call, never in the middle of one.
    vyn_error_t connect(std::string &reason);

    // Sends each command and reads each reply into `replies` (`count` of
    // them), in order, under the node's lock. Every command whose reply did
    // not arrive gets `failure`: a command that may have been applied is
    // never sent again.
    void exchange(Command *const *commands, std::size_t count, Reply *replies, Failure &failure);
    // One command; a null reply with `failure` set when it did not arrive.
    Reply call(Command &command, Failure &failure);

    // Gives the connection back.
    void disconnect();

  private:
    friend void exchange_all(std::vector<NodeExchange> &exchanges);
    vyn_error_t connect_locked(std::string &reason);
    void fail_locked(Failure &failure, const char *what, const TransportError &error);
    void close_locked();
    // Connects when needed and writes the commands: false, with `failure`,
    // when they did not all leave.
    bool send_locked(Command *const *commands, std::size_t count, Failure &failure);
    bool send_wire_locked(std::string_view wire, Failure &failure);
    // The plain answers of `count` commands sent; stops at the first that
    // does not arrive, or is not plain, with `failure`.
    void receive_plain_locked(std::size_t count, std::vector<PlainAnswer> &answers,
                              Failure &failure);
    bool send_exchange_locked(NodeExchange &exchange);
    void receive_exchange_locked(NodeExchange &exchange);
    // The replies of what send_locked sent, in order; stops at the first
    // that does not arrive, with `failure`.
    void receive_locked(std::size_t count, Reply *replies, Failure &failure);
    // The next reply of the open connection, reading as much as it takes.
    void *read_reply_locked(TransportError &error);
    // Logs the connection in as the identity's user (AUTH), or back out
    // (RESET) when it has none; a new connection without credentials
    // needs neither. Drops the connection when refused.
    vyn_error_t act_as_identity_locked(bool fresh, std::string &reason);

    const std::string host_;
    const uint16_t port_;
    const std::string name_;
    const Timeouts timeouts_;
    const std::shared_ptr<const TlsTrust> tls_;
    std::mutex mutex_;
    Transport transport_;
    redisReader *reader_ = nullptr; // the replies of the open connection
    const Identity *const identity_;
    uint64_t acting_as_ = 0;        // the identity's generation the connection acts as
    bool connected_before_ = false; // a new connection after it is a reconnect
};

// Commands for one node, and what came back: `commands` and their
// replies, or, when `formatted_count` is not 0, that many commands
// formatted already whose answers are plain, read without reply objects.
struct NodeExchange {
    RedisNode *node = nullptr;
    std::vector<Command *> commands;
    std::vector<Reply> replies; // null where no reply came
    std::string formatted;
    std::size_t formatted_count = 0;
    std::vector<PlainAnswer> plain; // as many as came
    Failure failure;
};

// A part of a command, whole or in two pieces sent as one.
struct WirePart {
    WirePart(std::string_view whole) : head(whole) {}
    WirePart(const char *whole) : head(whole) {}
    WirePart(const std::string &whole) : head(whole) {}
    WirePart(std::string_view first, std::string_view second) : head(first), tail(second) {}
    std::string_view head;
    std::string_view tail;
};
// Appends the wire form of a command.
void append_command(std::string &wire, std::initializer_list<WirePart> parts);
// Buffers for commands formatted ahead, kept by each thread between calls
// (unless a big batch grew them): the n-th, and giving it back empty.
std::string &pooled_wire(std::size_t n);
void return_pooled_wire(std::string &wire);

// Every node's commands in flight at once: all are sent, then all replies
// read, each node under its own lock (taken in one order, so two calls on
// the same nodes cannot wait for each other).
void exchange_all(std::vector<NodeExchange> &exchanges);

// The error text of a reply, or empty when it is no error.
std::string_view reply_error(const redisReply *reply);
std::string_view reply_text(const redisReply *reply);

} // namespace vyn

#endif
