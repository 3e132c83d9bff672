/*
 * Sends commands to the Redis node that holds each key's slot and repeats those that did not run.
 * A key hashes to a slot, the slot map gives a node, and settle() sorts each outcome into done or
 * another round, which another_round() grants, delays or denies. refresh() rebuilds the map from a
 * node's answer, while redirect() corrects one slot of it. The node list and the map share mutex_,
 * which is held for lookups and updates but not across network calls, so the map may change
 * between two rounds.
 */
#include "redis_topology.h"
#include "logging.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

namespace vyn {

namespace {

// A failover with cluster-node-timeout 2000 takes 4 to 5 seconds here:
// retries of what did not run span more than that.
constexpr int kRetryWindowMs = 8000;
// Counted per item over its whole call, so that two nodes pointing at each other cannot keep a
// command circling: 16 redirects are followed, and the 17th is handed back as the reply.
constexpr int kMaxRedirects = 16;

// CRC16 with polynomial 0x1021, high bit first, worked out at compile time. For n = 1 the bit
// moves up to 0x8000 in seven shifts, and the eighth drops it and leaves 0x1021.
constexpr std::array<uint16_t, 256> crc16_table() {
    std::array<uint16_t, 256> table{};
    for (int n = 0; n < 256; ++n) {
        uint16_t crc = static_cast<uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[n] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrc16 = crc16_table();

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "MOVED 3999 127.0.0.1:6381" -> slot and address.
bool parse_redirect(std::string_view error, int &slot, std::string &host, uint16_t &port) {
    std::size_t first = error.find(' ');
    std::size_t second = error.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return false;
    }
    std::string_view address = error.substr(second + 1);
    // Searched from the right, so a host that itself contains colons, as an IPv6 address does,
    // keeps them and only the last part is the port.
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    slot = std::atoi(std::string(error.substr(first + 1, second - first - 1)).c_str());
    int parsed = std::atoi(std::string(address.substr(colon + 1)).c_str());
    // atoi gives 0 for text that is no number, so a malformed port is refused here too. host and
    // port are written only after this check, but slot has already been overwritten when it fails.
    if (slot < 0 || slot >= kSlotCount || parsed <= 0 || parsed > 65535) {
        return false;
    }
    host = std::string(address.substr(0, colon));
    port = static_cast<uint16_t>(parsed);
    return true;
}

// Answers that say the command did not run and may run later.
bool is_transient(std::string_view error) {
    return starts_with(error, "TRYAGAIN") || starts_with(error, "CLUSTERDOWN") ||
           starts_with(error, "LOADING");
}

} // namespace

// Only the text between the first '{' and the next '}' is hashed when it is not empty, so "{a}x"
// and "{a}y" share a slot, while "{}x" is hashed whole. This must agree with the server's own
// rule, or each command would come back as MOVED.
int key_slot(std::string_view key) {
    std::size_t open = key.find('{');
    if (open != std::string_view::npos) {
        std::size_t close = key.find('}', open + 1);
        if (close != std::string_view::npos && close > open + 1) {
            key = key.substr(open + 1, close - open - 1);
        }
    }
    uint16_t crc = 0;
    for (unsigned char byte : key) {
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[((crc >> 8) ^ byte) & 0xff]);
    }
    // The mask stands in for a modulo and needs kSlotCount to be a power of two. With the
    // cluster's 16384 slots, "123456789" has CRC 0x31C3 and lands in slot 12739.
    return crc & (kSlotCount - 1);
}

RedisNode &Topology::add_node(const std::string &host, uint16_t port) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    return *nodes_[index_named_locked(host, port)];
}

// The caller must hold mutex_ exclusively, since a node not found is appended. Indexes stay valid
// because the list only grows here, and RedisNode pointers survive that growth because the vector
// holds unique_ptrs. Hosts are compared as text, so two spellings of one address make two nodes.
int Topology::index_named_locked(const std::string &host, uint16_t port) {
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        if (nodes_[n]->host() == host && nodes_[n]->port() == port) {
            return static_cast<int>(n);
        }
    }
    nodes_.push_back(std::make_unique<RedisNode>(host, port, timeouts_, tls_, &identity_));
    return static_cast<int>(nodes_.size() - 1);
}

RedisNode *Topology::node_of(const std::string &key) const {
    return node_of_slot(cluster_ ? key_slot(key) : 0);
}

// A null result means that no node is known for the slot: the map was not loaded yet, or the slot
// is at -1. route() answers that with a wait and a refresh. Without a cluster the first node
// serves every slot.
RedisNode *Topology::node_of_slot(int slot) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (!cluster_) {
        return nodes_.empty() ? nullptr : nodes_.front().get();
    }
    int index = slots_.empty() ? -1 : slots_[slot];
    return index < 0 ? nullptr : nodes_[index].get();
}

std::vector<RedisNode *> Topology::primaries() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<RedisNode *> found;
    if (!cluster_) {
        if (!nodes_.empty()) {
            found.push_back(nodes_.front().get());
        }
        return found;
    }
    // A primary usually holds many slots, so each index is taken once, in the order of its lowest
    // slot. Nodes that hold no slot, such as a replica or a drained primary, are left out.
    std::vector<bool> seen(nodes_.size(), false);
    for (int index : slots_) {
        if (index >= 0 && !seen[index]) {
            seen[index] = true;
            found.push_back(nodes_[index].get());
        }
    }
    return found;
}

void Topology::disconnect_all() {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    for (auto &node : nodes_) {
        node->disconnect();
    }
}

// Asks the known nodes in turn and takes the map of the first that answers with an array. If none
// does, the old map stays, reason gathers what each node said, and the code is that of the last
// failed call, or VYN_CONNECTION_REFUSED if no call failed.
vyn_error_t Topology::refresh(std::string &reason) {
    if (!cluster_) {
        return VYN_SUCCESS;
    }
    // The pointers are copied so that the lock is free during the calls below, which may block;
    // other threads can go on routing meanwhile.
    std::vector<RedisNode *> candidates;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        for (auto &node : nodes_) {
            candidates.push_back(node.get());
        }
    }
    vyn_error_t code = VYN_CONNECTION_REFUSED;
    for (RedisNode *node : candidates) {
        Command command;
        command << "CLUSTER"
                << "SLOTS";
        Failure failure;
        Reply reply = node->call(command, failure);
        if (!reply) {
            reason += (reason.empty() ? "" : "; ") + failure.reason;
            code = failure.code;
            continue;
        }
        if (reply->type != REDIS_REPLY_ARRAY) {
            reason += (reason.empty() ? "" : "; ") +
                      ("node " + node->name() + ": " + std::string(reply_text(reply.get())));
            continue;
        }
        std::unique_lock<std::shared_mutex> lock(mutex_);
        // Built aside and swapped in whole under the lock, so no reader sees half a map. Starting
        // from -1 makes a slot that no range covers unassigned instead of leaving it with its
        // former owner.
        std::vector<int> slots(kSlotCount, -1);
        std::size_t replicas = 0;
        for (std::size_t n = 0; n < reply->elements; ++n) {
            const redisReply *range = reply->element[n];
            if (range->type != REDIS_REPLY_ARRAY || range->elements < 3) {
                continue;
            }
            const redisReply *primary = range->element[2];
            if (primary->type != REDIS_REPLY_ARRAY || primary->elements < 2) {
                continue;
            }
            std::string host(reply_text(primary->element[0]));
            // A node that does not know its own address reports none or "?"; the host it was just
            // reached at is used instead.
            if (host.empty() || host == "?") {
                host = node->host();
            }
            int index =
                index_named_locked(host, static_cast<uint16_t>(primary->element[1]->integer));
            // The bounds are clamped so that a bad range cannot write outside the vector: 16000 to
            // 20000 would fill 16000 to 16383.
            long long first = std::max(0LL, range->element[0]->integer);
            long long last = std::min<long long>(kSlotCount - 1, range->element[1]->integer);
            for (long long slot = first; slot <= last; ++slot) {
                slots[slot] = index;
            }
            // The first three elements are the range's start, end and primary, and the rest are
            // replicas: a range of 5 elements adds 2.
            replicas += range->elements - 3;
        }
        slots_ = std::move(slots);
        replicas_ = replicas;
        return VYN_SUCCESS;
    }
    return code;
}

// MOVED is permanent: the slot's entry changes and target is cleared, so the next round finds the
// new node through the map. ASK holds for one command during a slot's migration: the map stays as
// it is and target names the node for the next round only.
void Topology::redirect(int slot, const std::string &host, uint16_t port, bool permanent,
                        RedisNode *&target) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    int index = index_named_locked(host, port);
    if (permanent) {
        if (!slots_.empty()) {
            slots_[slot] = index;
        }
        target = nullptr;
    } else {
        target = nodes_[index].get();
    }
}

namespace {

using Clock = std::chrono::steady_clock;

// Answers slower than this are worth a person's look: a node swapping, a
// slow command of someone else's, a network in trouble.
constexpr int64_t kSlowCallMs = 1000;

int64_t ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void warn_slow(std::size_t commands, const std::string &nodes, int64_t took_ms) {
    log(VYN_LOG_WARNING, "a call of ", commands, commands == 1 ? " command" : " commands", " took ",
        took_ms, " ms to answer (node ", nodes, ")");
}

} // namespace

// The time covers the whole batch, not one node, so a warning names all the nodes that took part.
void exchange_all_watched(std::vector<NodeExchange> &exchanges) {
    Clock::time_point sent = Clock::now();
    exchange_all(exchanges);
    if (int64_t took_ms = ms_since(sent); took_ms >= kSlowCallMs) {
        std::string nodes;
        std::size_t commands = 0;
        for (const NodeExchange &exchange : exchanges) {
            nodes += (nodes.empty() ? "" : ", ") + exchange.node->name();
            commands +=
                exchange.formatted_count != 0 ? exchange.formatted_count : exchange.commands.size();
        }
        warn_slow(commands, nodes, took_ms);
    }
}

namespace {

Failure no_node_failure(const std::string &key) {
    return Failure{VYN_TIMEOUT, "no node holds slot " + std::to_string(key_slot(key)) + " now",
                   false};
}

} // namespace

// What is left between rounds: the retry window opens with the first
// retry, so a call that goes through at once reads no clock for it.
struct Topology::Retries {
    Clock::time_point deadline;
    // Doubles after each wait up to 500: 50, 100, 200, 400, 500, 500 and so on.
    int backoff_ms = 50;
    int round = 0;
    bool warned = false;
};

// Stores the outcome in item and returns whether to go again, whether to wait first and whether
// the slot map is stale; an empty Next means the item is finished. item.failure has meaning only
// while item.reply is empty, as a later success does not clear it.
Topology::Next Topology::settle(Routed &item, RedisNode *node, Reply reply, const Failure &failure,
                                int &redirects, RedisNode *&asked) {
    item.node = node;
    item.reply = std::move(reply);
    if (!item.reply) {
        item.failure = failure;
        if (login_refused(item.failure.code)) {
            return {};
        }
        // A read may go again after a lost connection; after a timeout it
        // would only wait as long once more.
        if (!item.failure.sent || (item.idempotent && item.failure.code != VYN_TIMEOUT)) {
            return {true, true, true};
        }
        return {};
    }
    std::string_view error = reply_error(item.reply.get());
    if (error.empty()) {
        return {};
    }
    bool moved = starts_with(error, "MOVED ");
    if (moved || starts_with(error, "ASK ")) {
        int slot = 0;
        std::string host;
        uint16_t port = 0;
        if (++redirects <= kMaxRedirects && parse_redirect(error, slot, host, port)) {
            redirect(slot, host, port, moved, asked);
            // Written now in case another_round() allows no further try; the next round replaces
            // it or brings a reply.
            item.failure = Failure{VYN_TIMEOUT,
                                   "node " + node->name() + ": " + std::string(error) +
                                       ", and the retry window ended before the command ran",
                                   false};
            // Must come after the failure text is built, because error is a view into this reply.
            item.reply.reset();
            return {true, false, moved};
        }
        return {};
    }
    // The error reply stays in item, so the caller receives the server's own words if the window
    // closes.
    if (is_transient(error)) {
        return {true, true, false};
    }
    return {};
}

// The first retry is always granted. Without a cluster the window is 0 ms, so the second request
// finds the deadline passed and the command gets two tries in all. The deadline is tested before
// the sleep, so a last round may end somewhat after it.
bool Topology::another_round(Retries &retries, Next next, const Routed &first) {
    if (retries.round == 0) {
        retries.deadline = Clock::now() + std::chrono::milliseconds(cluster_ ? kRetryWindowMs : 0);
    } else if (Clock::now() >= retries.deadline) {
        return false;
    }
    ++retries.round;
    if (next.wait) {
        if (!retries.warned) {
            retries.warned = true;
            log(VYN_LOG_WARNING, cluster_ ? "the cluster" : "the server",
                " did not take a command (",
                first.reply ? std::string(reply_error(first.reply.get())) : first.failure.reason,
                cluster_ ? "); retrying for up to " + std::to_string(kRetryWindowMs) + " ms"
                         : std::string("); trying once more"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(retries.backoff_ms));
        retries.backoff_ms = std::min(retries.backoff_ms * 2, 500);
    }
    // Done after the sleep, so the map is as recent as possible when the next round picks its
    // node. A failed refresh is no reason to stop: the old map stays in use.
    if (next.stale) {
        std::string ignored;
        refresh(ignored);
    }
    return true;
}

// The common call, one command, in the same rounds as route() below but
// with nothing on the heap: an array of one or two commands (ASKING first
// after an ASK redirect) to one node.
void Topology::route(Routed &item) {
    Retries retries;
    RedisNode *asked = nullptr;
    int redirects = 0;
    Command asking;
    asking << "ASKING";
    for (;;) {
        RedisNode *node = asked != nullptr ? asked : node_of(*item.key);
        Next next;
        if (node == nullptr) {
            item.failure = no_node_failure(*item.key);
            next = {true, true, true};
        } else {
            Command *commands[] = {&asking, item.command};
            // After an ASK redirect both commands go out and the item's reply is replies[1];
            // otherwise only item.command goes and its reply is replies[0]. Hence count - 1 below,
            // which passes over the answer to ASKING.
            std::size_t first = asked != nullptr ? 0 : 1;
            std::size_t count = 2 - first;
            Reply replies[2];
            Failure failure;
            Clock::time_point sent = Clock::now();
            node->exchange(commands + first, count, replies, failure);
            if (int64_t took_ms = ms_since(sent); took_ms >= kSlowCallMs) {
                warn_slow(count, node->name(), took_ms);
            }
            // Cleared before settle(), which may set it again from a new ASK; an ASK target is
            // good for one round.
            asked = nullptr;
            next = settle(item, node, std::move(replies[count - 1]), failure, redirects, asked);
        }
        // One more round in any case: a connection the node closed while
        // idle fails its first write, and goes again on a new one.
        if (!next.again || !another_round(retries, next, item)) {
            return;
        }
    }
}

// Each round groups the pending items by node, sends the groups together and keeps only the items
// that must go again. Items for one node are sent in their order in pending, but a retried item
// runs after others that went through, so callers cannot count on order across the batch.
void Topology::route(std::vector<Routed> &items) {
    if (items.size() == 1) {
        route(items.front());
        return;
    }
    Retries retries;
    std::vector<std::size_t> pending(items.size());
    for (std::size_t n = 0; n < items.size(); ++n) {
        pending[n] = n;
    }
    std::vector<RedisNode *> asked(items.size(), nullptr);
    std::vector<int> redirects(items.size(), 0);
    Command asking;
    asking << "ASKING";
    while (!pending.empty()) {
        std::vector<NodeExchange> exchanges;
        std::vector<std::vector<std::size_t>> members; // item per command; npos: ASKING
        std::vector<std::size_t> again;
        Next all;
        for (std::size_t i : pending) {
            RedisNode *node = asked[i] != nullptr ? asked[i] : node_of(*items[i].key);
            if (node == nullptr) {
                items[i].failure = no_node_failure(*items[i].key);
                again.push_back(i);
                all.wait = all.stale = true;
                continue;
            }
            std::size_t e = 0;
            while (e < exchanges.size() && exchanges[e].node != node) {
                ++e;
            }
            if (e == exchanges.size()) {
                exchanges.emplace_back();
                exchanges.back().node = node;
                members.emplace_back();
            }
            if (asked[i] != nullptr) {
                // ASKING covers only the command right after it on the connection, so the two are
                // pushed as a pair. The npos entry keeps members[e] in step with the commands, and
                // so with the replies.
                exchanges[e].commands.push_back(&asking);
                members[e].push_back(std::string::npos);
            }
            exchanges[e].commands.push_back(items[i].command);
            members[e].push_back(i);
        }
        exchange_all_watched(exchanges);
        for (std::size_t e = 0; e < exchanges.size(); ++e) {
            NodeExchange &exchange = exchanges[e];
            for (std::size_t k = 0; k < members[e].size(); ++k) {
                std::size_t i = members[e][k];
                if (i == std::string::npos) {
                    continue;
                }
                asked[i] = nullptr;
                Next next = settle(items[i], exchange.node, std::move(exchange.replies[k]),
                                   exchange.failure, redirects[i], asked[i]);
                if (next.again) {
                    again.push_back(i);
                    // The round is shared: one item that needs a wait or a refresh brings it on
                    // for all that go again.
                    all.wait = all.wait || next.wait;
                    all.stale = all.stale || next.stale;
                }
            }
        }
        // One more round in any case: a connection the node closed while
        // idle fails its first write, and goes again on a new one.
        if (again.empty() || !another_round(retries, all, items[again.front()])) {
            break;
        }
        pending = std::move(again);
    }
}

} // namespace vyn
