/*
 * Speaks the Redis protocol with one node over a connection guarded by a mutex: commands are laid
 * out as bytes, written together, and answered in the order sent. Commands go out through
 * connect_locked, which reopens a dropped connection and logs in again when the credentials have
 * changed, so callers need not connect first. Answers come back either as hiredis replies or as
 * plain lines parsed here. Functions ending in _locked expect mutex_ to be held, from the send
 * through the last answer. A transport or protocol failure closes the connection, and the next
 * send opens a new one.
 */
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

// Zero counts as one digit and 10 as two; the sizing below needs this to match what to_chars
// writes.
std::size_t digits_of(std::size_t value) {
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Appends the wire form of a command, sized exactly first and written in
// place: hiredis's formatting per command costs several times what this
// does, on the path of every call and batch record.
void append_command(std::string &out, const char *const *parts, const std::size_t *sizes,
                    std::size_t count, const std::string_view *tails = nullptr) {
    // A header is a prefix, the digits and CR LF. GET k takes 4 bytes for *2, 9 for $3 with GET
    // and 7 for $1 with k, 20 in all. A wrong sum would leave stray bytes in the stream or write
    // past the string.
    std::size_t size = 1 + digits_of(count) + 2;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t whole = sizes[n] + (tails != nullptr ? tails[n].size() : 0);
        size += 1 + digits_of(whole) + 2 + whole + 2;
    }
    std::size_t start = out.size();
    out.resize(start + size);
    char *at = &out[start];
    auto line = [&at](char prefix, std::size_t value) {
        *at++ = prefix;
        at = std::to_chars(at, at + 20, value).ptr;
        *at++ = '\r';
        *at++ = '\n';
    };
    line('*', count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t tail = tails != nullptr ? tails[n].size() : 0;
        line('$', sizes[n] + tail);
        std::memcpy(at, parts[n], sizes[n]);
        at += sizes[n];
        if (tail != 0) {
            std::memcpy(at, tails[n].data(), tail);
            at += tail;
        }
        *at++ = '\r';
        *at++ = '\n';
    }
}

void format_command(std::string &out, Command &command) {
    append_command(out, command.parts(), command.sizes(), static_cast<std::size_t>(command.size()));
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

// The swap with an empty string is what gives back a buffer above 1 MiB; clear() alone would keep
// it.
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

// A part's head and tail go out as one argument without being joined first: head ab and tail cde
// become $5 and abcde. The command is added behind what wire already holds, so several can be
// collected in it.
void append_command(std::string &wire, std::initializer_list<WirePart> parts) {
    // Commands this way are short: their parts fit on the stack, and only
    // a longer one goes to the heap.
    constexpr std::size_t kOnStack = 8;
    const char *texts_on_stack[kOnStack];
    std::size_t sizes_on_stack[kOnStack];
    std::string_view tails_on_stack[kOnStack];
    std::vector<const char *> texts_on_heap;
    std::vector<std::size_t> sizes_on_heap;
    std::vector<std::string_view> tails_on_heap;
    const char **texts = texts_on_stack;
    std::size_t *sizes = sizes_on_stack;
    std::string_view *tails = tails_on_stack;
    if (parts.size() > kOnStack) {
        texts_on_heap.resize(parts.size());
        sizes_on_heap.resize(parts.size());
        tails_on_heap.resize(parts.size());
        texts = texts_on_heap.data();
        sizes = sizes_on_heap.data();
        tails = tails_on_heap.data();
    }
    std::size_t n = 0;
    for (const WirePart &part : parts) {
        texts[n] = part.head.data();
        sizes[n] = part.head.size();
        tails[n] = part.tail;
        ++n;
    }
    append_command(wire, texts, sizes, n, tails);
}

// A call that grows the pool moves its strings, so references this thread got earlier are no
// longer valid; asking for the highest n first avoids that.
std::string &pooled_wire(std::size_t n) {
    thread_local std::vector<std::string> pool;
    if (pool.size() <= n) {
        pool.resize(n + 1);
    }
    return pool[n];
}

void return_pooled_wire(std::string &wire) {
    wire.clear();
    release_wire_buffer(wire);
}

void FreeReply::operator()(redisReply *reply) const {
    freeReplyObject(reply);
}

// The view points into the reply and lasts no longer than it. Empty also stands for no reply at
// all, so null must be tested separately.
std::string_view reply_error(const redisReply *reply) {
    if (reply == nullptr || reply->type != REDIS_REPLY_ERROR) {
        return {};
    }
    return std::string_view(reply->str, reply->len);
}

// Integers, arrays and nil give an empty view, just as an empty string does. An error's text is
// returned too, so reply_error must be asked to tell it from data.
std::string_view reply_text(const redisReply *reply) {
    if (reply == nullptr ||
        (reply->type != REDIS_REPLY_STRING && reply->type != REDIS_REPLY_STATUS &&
         reply->type != REDIS_REPLY_ERROR)) {
        return {};
    }
    return std::string_view(reply->str, reply->len);
}

// name_ is built from host_ because host has been moved from by then. identity is a bare pointer
// that must outlive the node; when null, the connection does no login.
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

// The reader goes with the connection: bytes it still held from the old stream would be taken for
// answers on the next one.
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
    // Tested before anything is written, so connecting again here cannot make a command run twice.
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

// Closing is part of failing: answers still under way would otherwise be matched to later
// commands.
void RedisNode::fail_locked(Failure &failure, const char *what, const TransportError &error) {
    failure.code = error.code;
    failure.reason = "node " + name_ + ": " + what + ": " + error.text;
    close_locked();
}

bool RedisNode::send_locked(Command *const *commands, std::size_t count, Failure &failure) {
    std::string &wire = wire_buffer();
    wire.clear();
    for (std::size_t n = 0; n < count; ++n) {
        format_command(wire, *commands[n]);
    }
    bool appended = send_wire_locked(wire, failure);
    release_wire_buffer(wire);
    return appended;
}

bool RedisNode::send_wire_locked(std::string_view wire, Failure &failure) {
    // A failed connect or login leaves failure.sent as it was, since none of these commands has
    // gone out yet.
    if (vyn_error_t code = connect_locked(failure.reason)) {
        failure.code = code;
        return false;
    }
    TransportError error;
    bool appended = transport_.write_all(wire.data(), wire.size(), failure.sent, error);
    if (!appended) {
        fail_locked(failure, "sending", error);
    }
    return appended;
}

// Lines are parsed by hand so that no reply object is built for each. Answers read before a
// failure stay in the vector, so its size tells how many commands, counted from the first, were
// answered.
void RedisNode::receive_plain_locked(std::size_t count, std::vector<PlainAnswer> &answers,
                                     Failure &failure) {
    answers.clear();
    answers.reserve(count);
    auto broke = [&](const char *what, const TransportError &error) {
        fail_locked(failure, answers.empty() ? "waiting for the answer" : what, error);
    };
    if (reader_->len > reader_->pos) {
        // Bytes the reply reader holds would be answers to nothing sent.
        broke("answers broke off",
              TransportError{VYN_PROTOCOL_ERROR, "it sent what was not asked"});
        return;
    }
    char *buffer = read_buffer();
    std::size_t have = 0;
    std::size_t at = 0;
    while (answers.size() < count) {
        const char *start = buffer + at;
        const char *end = static_cast<const char *>(std::memchr(start, '\n', have - at));
        if (end == nullptr) {
            // A line in part: to the front, and read on.
            std::memmove(buffer, start, have - at);
            // With +OK, CR LF and +O in the buffer, have is 7 and at is 5: the last two bytes move
            // to the front, have becomes 2, and the next read continues at offset 2.
            have -= at;
            at = 0;
            TransportError error;
            if (have == kReadBytes) {
                broke("answers broke off",
                      TransportError{VYN_PROTOCOL_ERROR, "an answer too long"});
                return;
            }
            std::size_t got = transport_.read_some(buffer + have, kReadBytes - have, error);
            if (got == 0) {
                broke("answers broke off", error);
                return;
            }
            have += got;
            continue;
        }
        std::string_view line(start, static_cast<std::size_t>(end - start));
        at += line.size() + 1;
        PlainAnswer answer;
        if (line.size() >= 2 && line.back() == '\r' && line[0] == '+') {
            answer.kind = PlainAnswer::status;
        } else if (line == "$-1\r") {
            answer.kind = PlainAnswer::null;
        } else if (line.size() >= 2 && line.back() == '\r' && line[0] == '-') {
            answer.kind = PlainAnswer::error;
            // The line still ends in CR, so two characters go, the minus sign and the CR: -ERR x
            // gives ERR x.
            answer.text.assign(line.data() + 1, line.size() - 2);
        } else {
            broke("answers broke off",
                  TransportError{VYN_PROTOCOL_ERROR, "an answer that is no status, null or error"});
            return;
        }
        answers.push_back(std::move(answer));
    }
    // The answers asked for are complete and stand, so no failure is set.
    if (at < have) {
        // More than was asked for: the connection is out of step.
        close_locked();
    }
}

// formatted_count selects the path here and in receive_exchange_locked alike. It must equal the
// number of commands in formatted: too high waits for answers that will not come, too low leaves
// some behind.
bool RedisNode::send_exchange_locked(NodeExchange &exchange) {
    if (exchange.formatted_count != 0) {
        return send_wire_locked(exchange.formatted, exchange.failure);
    }
    return send_locked(exchange.commands.data(), exchange.commands.size(), exchange.failure);
}

void RedisNode::receive_exchange_locked(NodeExchange &exchange) {
    if (exchange.formatted_count != 0) {
        receive_plain_locked(exchange.formatted_count, exchange.plain, exchange.failure);
    } else {
        receive_locked(exchange.commands.size(), exchange.replies.data(), exchange.failure);
    }
}

// When answer n fails, the replies before it are kept and the rest are left as the caller prepared
// them, null in exchange_all.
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
        std::lock_guard<std::mutex> lock(only.node->mutex_);
        if (only.node->send_exchange_locked(only)) {
            only.node->receive_exchange_locked(only);
        }
        return;
    }
    std::vector<NodeExchange *> order;
    order.reserve(exchanges.size());
    for (NodeExchange &exchange : exchanges) {
        order.push_back(&exchange);
    }
    // Locking in address order keeps two threads that use the same nodes from each holding what
    // the other waits for. A node may appear in one exchange only, as its mutex cannot be locked
    // twice by a thread.
    std::sort(order.begin(), order.end(),
              [](const NodeExchange *a, const NodeExchange *b) { return a->node < b->node; });
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(order.size());
    std::vector<bool> sending(order.size(), false);
    // Every node is sent its commands before any answer is read, so the nodes work at the same
    // time.
    for (std::size_t k = 0; k < order.size(); ++k) {
        NodeExchange &exchange = *order[k];
        locks.emplace_back(exchange.node->mutex_);
        sending[k] = exchange.node->send_exchange_locked(exchange);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        // A failed send has left its node closed and without a reader to receive with.
        if (sending[k]) {
            order[k]->node->receive_exchange_locked(*order[k]);
        }
    }
}

void *RedisNode::read_reply_locked(TransportError &error) {
    char *buffer = read_buffer();
    void *reply = nullptr;
    // REDIS_OK with a null reply means the reply is still incomplete. Replies already fed come out
    // without a read, so one read can serve many calls.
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
    // Declared before the lock, so it is destroyed after the unlock and the old credentials are
    // not torn down under the mutex.
    std::shared_ptr<const Credentials> replaced;
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = std::move(credentials_);
    credentials_ = std::move(credentials);
    generation_.fetch_add(1, std::memory_order_acq_rel);
}

// The number and the credentials are read under one lock, so they belong together.
std::shared_ptr<const Credentials> Identity::current(uint64_t &generation) const {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_.load(std::memory_order_relaxed);
    return credentials_;
}

vyn_error_t RedisNode::act_as_identity_locked(bool fresh, std::string &reason) {
    uint64_t generation = 0;
    std::shared_ptr<const Credentials> credentials = identity_->current(generation);
    // A new connection starts as the server's default user, so without credentials there is
    // nothing to do. One already open may be logged in, and RESET takes it back to that user.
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
    // A buffer of its own, not wire_buffer(): send_locked may be holding its formatted commands
    // there while this login runs.
    std::string wire;
    format_command(wire, command);
    bool any = false;
    TransportError error;
    bool sent = transport_.write_all(wire.data(), wire.size(), any, error);
    // Done before waiting for the answer, and after a failed write too, because these bytes can
    // hold the secret key.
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
        // This is the generation read with the credentials, not the newest. If they were replaced
        // during the login, the next connect_locked sees the difference and logs in again.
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
