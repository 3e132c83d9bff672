#include "redis_node.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>

namespace vyn {

namespace {

// What one read hands to the reply reader: replies of a batch arrive in
// few reads.
constexpr std::size_t kReadBytes = 64 * 1024;

// Appends the wire form of a command: hiredis's formatting per command
// costs several times what this does, on the path of every batch record.
void format_command(std::string &out, Command &command) {
    char digits[24];
    auto number = [&](char prefix, std::size_t value) {
        out += prefix;
        auto written = std::to_chars(digits, digits + sizeof digits, value);
        out.append(digits, written.ptr);
        out += "\r\n";
    };
    number('*', static_cast<std::size_t>(command.size()));
    const char **parts = command.parts();
    const std::size_t *sizes = command.sizes();
    for (int n = 0; n < command.size(); ++n) {
        number('$', sizes[n]);
        out.append(parts[n], sizes[n]);
        out += "\r\n";
    }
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
                     std::shared_ptr<const TlsTrust> tls)
    : host_(std::move(host)), port_(port), name_(host_ + ":" + std::to_string(port)),
      timeouts_(timeouts), tls_(std::move(tls)) {}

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
    }
    if (transport_.is_open()) {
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
    return VYN_SUCCESS;
}

void RedisNode::fail_locked(Failure &failure, const char *what, const TransportError &error) {
    failure.code = error.code;
    failure.reason = "node " + name_ + ": " + what + ": " + error.text;
    close_locked();
}

void RedisNode::exchange(Command *commands, std::size_t count, std::vector<Reply> &replies,
                         Failure &failure) {
    std::vector<NodeExchange> exchanges(1);
    exchanges[0].node = this;
    for (std::size_t n = 0; n < count; ++n) {
        exchanges[0].commands.push_back(&commands[n]);
    }
    exchange_all(exchanges);
    replies = std::move(exchanges[0].replies);
    failure = std::move(exchanges[0].failure);
}

void exchange_all(std::vector<NodeExchange> &exchanges) {
    std::vector<NodeExchange *> order;
    for (NodeExchange &exchange : exchanges) {
        exchange.replies.clear();
        exchange.replies.resize(exchange.commands.size());
        order.push_back(&exchange);
    }
    std::sort(order.begin(), order.end(),
              [](const NodeExchange *a, const NodeExchange *b) { return a->node < b->node; });
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(order.size());
    std::vector<bool> sending(order.size(), false);
    for (std::size_t k = 0; k < order.size(); ++k) {
        NodeExchange &exchange = *order[k];
        RedisNode &node = *exchange.node;
        locks.emplace_back(node.mutex_);
        if (vyn_error_t code = node.connect_locked(exchange.failure.reason)) {
            exchange.failure.code = code;
            continue;
        }
        std::string &wire = wire_buffer();
        wire.clear();
        for (Command *command : exchange.commands) {
            format_command(wire, *command);
        }
        TransportError error;
        bool appended =
            node.transport_.write_all(wire.data(), wire.size(), exchange.failure.sent, error);
        release_wire_buffer(wire);
        if (!appended) {
            node.fail_locked(exchange.failure, "sending", error);
            continue;
        }
        sending[k] = true;
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!sending[k]) {
            continue;
        }
        NodeExchange &exchange = *order[k];
        RedisNode &node = *exchange.node;
        char *buffer = read_buffer();
        for (std::size_t n = 0; n < exchange.commands.size(); ++n) {
            void *reply = nullptr;
            TransportError error;
            while (redisReaderGetReply(node.reader_, &reply) == REDIS_OK && reply == nullptr) {
                std::size_t got = node.transport_.read_some(buffer, kReadBytes, error);
                if (got == 0) {
                    break;
                }
                redisReaderFeed(node.reader_, buffer, got);
            }
            if (reply == nullptr) {
                if (node.reader_->err != 0) {
                    error = reply_fault(node.reader_);
                }
                node.fail_locked(exchange.failure,
                                 n == 0 ? "waiting for the answer" : "answers broke off", error);
                break;
            }
            exchange.replies[n].reset(static_cast<redisReply *>(reply));
        }
    }
}

Reply RedisNode::call(Command &command, Failure &failure) {
    std::vector<Reply> replies;
    exchange(&command, 1, replies, failure);
    return std::move(replies[0]);
}

} // namespace vyn
