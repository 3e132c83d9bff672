#include "redis_node.h"
#include "logging.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace vyn {

namespace {

// What one read hands to the reply reader: replies of a batch arrive in
// few reads.
constexpr std::size_t kReadBytes = 64 * 1024;

// Appends the wire form of a command, sized first and written in place:
// hiredis's formatting per command costs several times what this does,
// on the path of every call and batch record.
void format_command(std::string &out, Command &command) {
    constexpr std::size_t kHeader = 1 + std::numeric_limits<std::size_t>::digits10 + 1 + 2;
    const int count = command.size();
    const char **parts = command.parts();
    const std::size_t *sizes = command.sizes();
    std::size_t most = kHeader;
    for (int n = 0; n < count; ++n) {
        most += kHeader + sizes[n] + 2;
    }
    std::size_t start = out.size();
    out.resize(start + most);
    char *at = &out[start];
    auto line = [&at](char prefix, std::size_t value) {
        *at++ = prefix;
        at = std::to_chars(at, at + kHeader, value).ptr;
        *at++ = '\r';
        *at++ = '\n';
    };
    line('*', static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        line('$', sizes[n]);
        std::memcpy(at, parts[n], sizes[n]);
        at += sizes[n];
        *at++ = '\r';
        *at++ = '\n';
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

// One buffer per thread for the wire form, kept between calls unless a big
// batch grew it.
std::string &wire_buffer() {
    thread_local std::string buffer;
    return buffer;
}

// On the heap: a thread that never speaks to Redis does not pay for it.
char *read_buffer() {
    thread_local std::vector<char> buffer(kReadBytes);
    return buffer.data();
}

void release_wire_buffer(std::string &buffer) {
    constexpr std::size_t kKept = 1 << 20;
    if (buffer.capacity() > kKept) {
        std::string().swap(buffer);
    }
}

// The reader's fault: the stream is no Redis protocol.
TransportError reply_fault(const redisReader *reader) {
    TransportError error;
    error.code = reader->err == REDIS_ERR_OOM ? VYN_NO_MEMORY : VYN_PROTOCOL_ERROR;
    error.text = reader->errstr;
    return error;
}

} // namespace

void FreeReply::operator()(redisReply *reply) const {
    freeReplyObject(reply);
}

std::string_view reply_error(const redisReply *reply) {
    if (reply == nullptr || reply->type != REDIS_REPLY_ERROR) {
        return {};
    }
    return std::string_view(reply->str, reply->len);
}

std::string_view reply_text(const redisReply *reply) {
    if (reply == nullptr ||
        (reply->type != REDIS_REPLY_STRING && reply->type != REDIS_REPLY_STATUS &&
         reply->type != REDIS_REPLY_ERROR)) {
        return {};
    }
    return std::string_view(reply->str, reply->len);
}

RedisNode::RedisNode(std::string host, uint16_t port, Timeouts timeouts,
                     std::shared_ptr<const TlsTrust> tls, const Identity *identity)
    : host_(std::move(host)), port_(port), name_(host_ + ":" + std::to_string(port)),
      timeouts_(timeouts), tls_(std::move(tls)), identity_(identity) {}

RedisNode::~RedisNode() {
    disconnect();
}

void RedisNode::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    close_locked();
}

void RedisNode::close_locked() {
    transport_.close();
    if (reader_ != nullptr) {
        redisReaderFree(reader_);
        reader_ = nullptr;
    }
}

vyn_error_t RedisNode::connect(std::string &reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    return connect_locked(reason);
}

vyn_error_t RedisNode::connect_locked(std::string &reason) {
    if (transport_.is_open() && transport_.closed_while_idle()) {
        close_locked();
        log(VYN_LOG_WARNING, "node ", name_,
            " closed the connection while it was idle (a restart, a timeout or a kill); "
            "connecting again");
    }
    if (transport_.is_open()) {
        if (identity_ != nullptr && acting_as_ != identity_->generation()) {
            return act_as_identity_locked(false, reason);
        }
        return VYN_SUCCESS;
    }
    TransportError error;
    if (!transport_.open(host_, port_, tls_.get(), timeouts_.connect_ms, timeouts_.call_ms,
                         error)) {
        reason = "node " + name_ + ": " + error.text;
        return error.code;
    }
    reader_ = redisReaderCreate();
    if (reader_ == nullptr) {
        close_locked();
        reason = "node " + name_ + ": out of memory";
        return VYN_NO_MEMORY;
    }
    if (connected_before_) {
        log(VYN_LOG_WARNING, "connected again to node ", name_);
    }
    connected_before_ = true;
    return identity_ != nullptr ? act_as_identity_locked(true, reason) : VYN_SUCCESS;
}

void RedisNode::fail_locked(Failure &failure, const char *what, const TransportError &error) {
    failure.code = error.code;
    failure.reason = "node " + name_ + ": " + what + ": " + error.text;
    close_locked();
}

bool RedisNode::send_locked(Command *const *commands, std::size_t count, Failure &failure) {
    if (vyn_error_t code = connect_locked(failure.reason)) {
        failure.code = code;
        return false;
    }
    std::string &wire = wire_buffer();
    wire.clear();
    for (std::size_t n = 0; n < count; ++n) {
        format_command(wire, *commands[n]);
    }
    TransportError error;
    bool appended = transport_.write_all(wire.data(), wire.size(), failure.sent, error);
    release_wire_buffer(wire);
    if (!appended) {
        fail_locked(failure, "sending", error);
    }
    return appended;
}

void RedisNode::receive_locked(std::size_t count, Reply *replies, Failure &failure) {
    for (std::size_t n = 0; n < count; ++n) {
        TransportError error;
        void *reply = read_reply_locked(error);
        if (reply == nullptr) {
            fail_locked(failure, n == 0 ? "waiting for the answer" : "answers broke off", error);
            return;
        }
        replies[n].reset(static_cast<redisReply *>(reply));
    }
}

void RedisNode::exchange(Command *const *commands, std::size_t count, Reply *replies,
                         Failure &failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (send_locked(commands, count, failure)) {
        receive_locked(count, replies, failure);
    }
}

void exchange_all(std::vector<NodeExchange> &exchanges) {
    for (NodeExchange &exchange : exchanges) {
        exchange.replies.clear();
        exchange.replies.resize(exchange.commands.size());
    }
    if (exchanges.size() == 1) {
        NodeExchange &only = exchanges.front();
        only.node->exchange(only.commands.data(), only.commands.size(), only.replies.data(),
                            only.failure);
        return;
    }
    std::vector<NodeExchange *> order;
    order.reserve(exchanges.size());
    for (NodeExchange &exchange : exchanges) {
        order.push_back(&exchange);
    }
    std::sort(order.begin(), order.end(),
              [](const NodeExchange *a, const NodeExchange *b) { return a->node < b->node; });
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(order.size());
    std::vector<bool> sending(order.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        NodeExchange &exchange = *order[k];
        locks.emplace_back(exchange.node->mutex_);
        sending[k] = exchange.node->send_locked(exchange.commands.data(), exchange.commands.size(),
                                                exchange.failure);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (sending[k]) {
            NodeExchange &exchange = *order[k];
            exchange.node->receive_locked(exchange.commands.size(), exchange.replies.data(),
                                          exchange.failure);
        }
    }
}

void *RedisNode::read_reply_locked(TransportError &error) {
    char *buffer = read_buffer();
    void *reply = nullptr;
    while (redisReaderGetReply(reader_, &reply) == REDIS_OK && reply == nullptr) {
        std::size_t got = transport_.read_some(buffer, kReadBytes, error);
        if (got == 0) {
            break;
        }
        redisReaderFeed(reader_, buffer, got);
    }
    if (reply == nullptr && reader_->err != 0) {
        error = reply_fault(reader_);
    }
    return reply;
}

Reply RedisNode::call(Command &command, Failure &failure) {
    Command *only = &command;
    Reply reply;
    exchange(&only, 1, &reply, failure);
    return reply;
}

// ---- Who the connection acts as --------------------------------------

void Identity::set(std::shared_ptr<const Credentials> credentials) {
    std::shared_ptr<const Credentials> replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = std::move(credentials_);
    credentials_ = std::move(credentials);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const Credentials> Identity::current(uint64_t &generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_.load(std::memory_order_relaxed);
    return credentials_;
}

vyn_error_t RedisNode::act_as_identity_locked(bool fresh, std::string &reason) {
    uint64_t generation = 0;
    std::shared_ptr<const Credentials> credentials = identity_->current(generation);
    if (fresh && !credentials) {
        acting_as_ = generation;
        return VYN_SUCCESS;
    }
    Command command;
    if (credentials) {
        command << "AUTH" << credentials->user_name << credentials->secret_key.view();
    } else {
        command << "RESET";
    }
    std::string wire;
    format_command(wire, command);
    bool any = false;
    TransportError error;
    bool sent = transport_.write_all(wire.data(), wire.size(), any, error);
    wipe_bytes(&wire[0], wire.size());
    void *answer = sent ? read_reply_locked(error) : nullptr;
    if (answer == nullptr) {
        Failure failure;
        fail_locked(failure, credentials ? "logging in" : "logging out", error);
        reason = std::move(failure.reason);
        return failure.code;
    }
    Reply reply(static_cast<redisReply *>(answer));
    std::string_view refused = reply_error(reply.get());
    if (refused.empty()) {
        acting_as_ = generation;
        return VYN_SUCCESS;
    }
    // The connection still acts as whoever it was before: never used again.
    vyn_error_t code = VYN_AUTHENTICATION_FAILED;
    reason = "node " + name_ + ": " + (credentials ? "logging in as user " : "logging out: ");
    if (credentials) {
        reason += credentials->user_name + ": ";
    }
    reason.append(refused.data(), refused.size());
    close_locked();
    return code;
}

} // namespace vyn
