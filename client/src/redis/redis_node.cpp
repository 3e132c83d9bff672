#include "redis_node.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace vyn {

namespace {

timeval to_timeval(int ms) {
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// hiredis reports a timed-out read or connect as an I/O error whose text
// is the errno's.
bool timed_out(const redisContext *context) {
    return context->err == REDIS_ERR_IO &&
           (std::strstr(context->errstr, "temporarily unavailable") != nullptr ||
            std::strstr(context->errstr, "timed out") != nullptr);
}

vyn_error_t code_of(const redisContext *context) {
    if (timed_out(context)) {
        return VYN_TIMEOUT;
    }
    switch (context->err) {
    case REDIS_ERR_PROTOCOL:
        return VYN_PROTOCOL_ERROR;
    case REDIS_ERR_OOM:
        return VYN_NO_MEMORY;
    default:
        return VYN_CONNECTION_REFUSED;
    }
}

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

// Sends the bytes with MSG_NOSIGNAL: writing to a node that closed its end
// must not raise SIGPIPE, which would end the host process (a PHP CLI
// script). `any` tells whether a byte left: when the first send fails (a
// connection the node closed while it sat idle), nothing reached the node.
bool send_all(redisContext *context, const std::string &bytes, bool &any) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = send(context->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            context->err = REDIS_ERR_IO;
            std::snprintf(context->errstr, sizeof context->errstr, "%s", std::strerror(errno));
            return false;
        }
        any = any || sent > 0;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// Whether the node closed a connection that sat idle (its timeout, a
// restart, CLIENT KILL): the connection is made anew before anything is
// sent, so nothing is lost to it. Data waiting unasked means the same.
bool peer_closed(int fd) {
    pollfd watched{fd, POLLIN, 0};
    int ready = poll(&watched, 1, 0);
    if (ready == 0) {
        return false;
    }
    if (ready < 0) {
        return errno != EINTR;
    }
    return true;
}

// One buffer per thread for the wire form, kept between calls unless a big
// batch grew it.
std::string &wire_buffer() {
    thread_local std::string buffer;
    return buffer;
}

void release_wire_buffer(std::string &buffer) {
    constexpr std::size_t kKept = 1 << 20;
    if (buffer.capacity() > kKept) {
        std::string().swap(buffer);
    }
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

RedisNode::RedisNode(std::string host, uint16_t port, Timeouts timeouts, const Identity *identity)
    : host_(std::move(host)), port_(port), name_(host_ + ":" + std::to_string(port)),
      timeouts_(timeouts), identity_(identity) {}

RedisNode::~RedisNode() {
    disconnect();
}

void RedisNode::disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (context_ != nullptr) {
        redisFree(context_);
        context_ = nullptr;
    }
}

vyn_error_t RedisNode::connect(std::string &reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    return connect_locked(reason);
}

vyn_error_t RedisNode::connect_locked(std::string &reason) {
    if (context_ != nullptr && peer_closed(context_->fd)) {
        redisFree(context_);
        context_ = nullptr;
    }
    if (context_ != nullptr) {
        if (identity_ != nullptr && acting_as_ != identity_->generation()) {
            return act_as_identity_locked(false, reason);
        }
        return VYN_SUCCESS;
    }
    // An address in brackets is IPv6; hiredis wants it bare.
    std::string address = host_;
    if (address.size() > 2 && address.front() == '[') {
        address = address.substr(1, address.size() - 2);
    }
    redisContext *context =
        redisConnectWithTimeout(address.c_str(), port_, to_timeval(timeouts_.connect_ms));
    if (context == nullptr) {
        reason = "node " + name_ + ": out of memory";
        return VYN_NO_MEMORY;
    }
    if (context->err != 0) {
        vyn_error_t code = code_of(context);
        reason = "node " + name_ + ": " +
                 (code == VYN_TIMEOUT
                      ? "no answer within " + std::to_string(timeouts_.connect_ms) + " ms"
                      : std::string(context->errstr));
        redisFree(context);
        return code;
    }
    if (redisSetTimeout(context, to_timeval(timeouts_.call_ms)) != REDIS_OK) {
        reason = "node " + name_ + ": cannot set the call timeout";
        redisFree(context);
        return VYN_INTERNAL_ERROR;
    }
    redisEnableKeepAlive(context);
    context_ = context;
    return identity_ != nullptr ? act_as_identity_locked(true, reason) : VYN_SUCCESS;
}

void RedisNode::fail_locked(Failure &failure, const char *what) {
    failure.code = code_of(context_);
    failure.reason = "node " + name_ + ": " + what + ": " +
                     (failure.code == VYN_TIMEOUT
                          ? "no answer within " + std::to_string(timeouts_.call_ms) + " ms"
                          : std::string(context_->errstr));
    redisFree(context_);
    context_ = nullptr;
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
        bool appended = send_all(node.context_, wire, exchange.failure.sent);
        release_wire_buffer(wire);
        if (!appended) {
            node.fail_locked(exchange.failure, "sending");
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
        for (std::size_t n = 0; n < exchange.commands.size(); ++n) {
            void *reply = nullptr;
            if (redisGetReply(node.context_, &reply) != REDIS_OK || reply == nullptr) {
                node.fail_locked(exchange.failure,
                                 n == 0 ? "waiting for the answer" : "answers broke off");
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
    bool sent = send_all(context_, wire, any);
    wipe_bytes(&wire[0], wire.size());
    void *answer = nullptr;
    if (!sent || redisGetReply(context_, &answer) != REDIS_OK || answer == nullptr) {
        Failure failure;
        fail_locked(failure, credentials ? "logging in" : "logging out");
        reason = std::move(failure.reason);
        return failure.code;
    }
    Reply reply(static_cast<redisReply *>(answer));
    std::string_view error = reply_error(reply.get());
    if (error.empty()) {
        acting_as_ = generation;
        return VYN_SUCCESS;
    }
    // The connection still acts as whoever it was before: never used again.
    vyn_error_t code = VYN_AUTHENTICATION_FAILED;
    reason = "node " + name_ + ": " + (credentials ? "logging in as user " : "logging out: ");
    if (credentials) {
        reason += credentials->user_name + ": ";
    }
    reason.append(error.data(), error.size());
    redisFree(context_);
    context_ = nullptr;
    return code;
}

} // namespace vyn
