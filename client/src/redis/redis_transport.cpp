/*
 * Opens a stream connection to a node, wraps it in TLS when given a trust context, and moves bytes
 * over it with calls bounded by the socket's timeouts. Opening drops any earlier connection, tries
 * the resolved addresses in turn, tunes the socket, does the handshake under the connect timeout
 * and only then sets the call timeout. TLS traffic passes through a custom BIO that shares one
 * state record with the transport: the descriptor, a running count of bytes sent and a flag for
 * reads that must not wait. Failures are turned into an error code and text, which keep a timeout
 * apart from a closed connection.
 */
#include "redis_transport.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyn {

namespace {

// A CA file is a few certificates; anything larger is no CA file.
constexpr off_t kMaxCaFileBytes = 4 << 20;

std::string no_answer(int timeout_ms) {
    return "no answer within " + std::to_string(timeout_ms) + " ms";
}

std::string errno_text(int number) {
    return std::strerror(number);
}

// The last OpenSSL reason on this thread, or `otherwise`.
std::string openssl_text(const char *otherwise) {
    // Takes the newest entry, then empties the queue, because SSL_get_error also looks at this
    // queue and a leftover entry would colour the verdict on a later call.
    unsigned long code = ERR_peek_last_error();
    const char *reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason != nullptr ? reason : otherwise;
}

// Resolving and address parsing take IPv6 without brackets: "[::1]" has 5 characters, so substr(1,
// 3) gives "::1".
std::string bare_host(const std::string &host) {
    if (host.size() > 2 && host.front() == '[') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool is_address(const std::string &host) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Idle connections are probed by the kernel, as hiredis's own are, so
// a node that vanished is noticed at the next call, not after hours.
void tune_socket(int fd) {
    int on = 1;
    // Sends small commands at once instead of holding them back to be merged with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Seconds, seconds and probes: after 15 idle seconds a probe goes out every 5, and three
    // without an answer end the connection, so a vanished node shows after about 15 + 3 * 5 = 30
    // seconds.
    int idle = 15, interval = 5, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// The TLS records go through the socket with send(MSG_NOSIGNAL): OpenSSL's
// own socket layer uses write(2), which raises SIGPIPE on a closed peer
// and would end the host process.
int bio_write(BIO *bio, const char *data, int size) {
    auto *state = static_cast<BioState *>(BIO_get_data(bio));
    // SSL_get_error reads these flags, so one left from an earlier call would make a real failure
    // look like a wait.
    BIO_clear_retry_flags(bio);
    ssize_t done = send(state->fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (done < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            // On a blocking socket EAGAIN means the send timeout ran out; the flag makes
            // SSL_get_error answer WANT_WRITE, which fail() reports as a timeout.
            BIO_set_retry_write(bio);
        }
        return -1;
    }
    // Counts raw record bytes, the handshake's included, so users compare it with an earlier value
    // rather than with zero.
    state->sent += static_cast<std::size_t>(done);
    return static_cast<int>(done);
}

int bio_read(BIO *bio, char *data, int size) {
    auto *state = static_cast<BioState *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    // MSG_DONTWAIT makes this single read non-blocking and leaves the descriptor's own flags
    // alone.
    ssize_t done =
        recv(state->fd, data, static_cast<std::size_t>(size), state->dont_wait ? MSG_DONTWAIT : 0);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(done);
}

// OpenSSL flushes the BIO during the handshake and takes a result of zero or less as failure.
// Nothing is buffered here, so a flush has succeeded as soon as it is asked for.
long bio_ctrl(BIO *, int command, long, void *) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Built once, on first use, and shared by every connection; the static's initialisation is
// thread-safe. A failed allocation stays null for the life of the process, which is why
// TlsTrust::make() checks it before handing out a context.
BIO_METHOD *socket_method() {
    static BIO_METHOD *method = [] {
        BIO_METHOD *made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vyn socket");
        if (made != nullptr) {
            BIO_meth_set_write(made, bio_write);
            BIO_meth_set_read(made, bio_read);
            BIO_meth_set_ctrl(made, bio_ctrl);
        }
        return made;
    }();
    return method;
}

// Reads the CA file into memory first: a path can only name a regular
// file whose certificates are trusted, never a device, a pipe or a
// directory of OpenSSL's lookups.
bool load_ca_file(SSL_CTX *context, const std::string &path, std::string &reason) {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the file type
    // can be checked; O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = errno_text(errno);
        return false;
    }
    struct stat status;
    std::string bytes;
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // path is replaced in between.
    bool readable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!readable) {
        reason = "not a regular file";
    } else if (status.st_size > kMaxCaFileBytes) {
        reason = "larger than a CA file";
        readable = false;
    } else {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        // A read may return less than asked, so it goes on until the size seen by fstat is
        // reached. A file that shrank meanwhile gives 0 early and is refused rather than parsed
        // with a tail of zero bytes.
        while (done < bytes.size()) {
            ssize_t got = read(fd, &bytes[done], bytes.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                reason = got < 0 ? errno_text(errno) : "shorter than it was";
                readable = false;
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    if (!readable) {
        return false;
    }
    // The BIO reads straight from `bytes` without a copy, so the string must stay unchanged until
    // BIO_free. The size limit above guarantees that the length fits an int.
    BIO *memory = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    STACK_OF(X509_INFO) *items =
        memory != nullptr ? PEM_X509_INFO_read_bio(memory, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(memory);
    X509_STORE *store = SSL_CTX_get_cert_store(context);
    int certificates = 0;
    for (int n = 0; items != nullptr && n < sk_X509_INFO_num(items); ++n) {
        X509_INFO *item = sk_X509_INFO_value(items, n);
        // A PEM item may hold only a key or a revocation list, so the certificate can be null. The
        // store takes its own reference, which lets the whole list be freed below.
        if (item->x509 != nullptr && X509_STORE_add_cert(store, item->x509) == 1) {
            ++certificates;
        }
    }
    sk_X509_INFO_pop_free(items, X509_INFO_free);
    ERR_clear_error();
    if (certificates == 0) {
        reason = "no PEM certificate in it";
        return false;
    }
    return true;
}

} // namespace

// Returns null with `reason` filled on failure. Once `trust` owns the context, the early returns
// free it through the destructor.
std::shared_ptr<TlsTrust> TlsTrust::make(const std::string &ca_file, std::string &reason) {
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr || socket_method() == nullptr) {
        SSL_CTX_free(context);
        reason = "TLS unavailable: " + openssl_text("out of memory");
        return nullptr;
    }
    std::shared_ptr<TlsTrust> trust(new TlsTrust(context));
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // With partial writes a call may succeed after sending only some of the data, so write_all()
    // has to loop over the rest.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Whole records in one recv, not a header and then its body.
    SSL_CTX_set_read_ahead(context, 1);
    // A node that closes without a TLS goodbye is a closed connection, not a fault.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // An empty path means the system's certificates; a named file replaces them, since the default
    // paths are then not loaded.
    if (ca_file.empty()) {
        if (SSL_CTX_set_default_verify_paths(context) != 1) {
            reason =
                "cannot read the system's trusted certificates: " + openssl_text("unknown reason");
            return nullptr;
        }
    } else if (!load_ca_file(context, ca_file, reason)) {
        reason = "cannot read the CA file " + ca_file + ": " + reason;
        return nullptr;
    }
    return trust;
}

// Drops only this object's reference: each SSL made from the context holds its own, so the context
// lives until the last of them is freed.
TlsTrust::~TlsTrust() {
    SSL_CTX_free(context_);
}

// Can be called at any time and repeatedly, as both members are reset. The custom BIO does not
// close the descriptor, so that is done here, after the TLS state that uses it is gone.
void Transport::close() {
    if (ssl_ != nullptr) {
        SSL_free(ssl_); // frees the BIO too; no goodbye: the node only sees the close
        ssl_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// On success fd_ is open and still non-blocking; on failure it is -1 and `error` is filled. open()
// relies on this to tell whether any address worked.
bool Transport::connect_socket(const addrinfo &address, int timeout_ms, TransportError &error) {
    fd_ = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                 address.ai_protocol);
    if (fd_ < 0) {
        error.code = VYN_CONNECTION_REFUSED;
        error.text = errno_text(errno);
        return false;
    }
    // The socket is non-blocking, so connect() usually returns EINPROGRESS at once and the wait
    // happens in poll(), where it can be limited.
    int failed = connect(fd_, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
    if (failed == EINPROGRESS) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        pollfd watched{fd_, POLLOUT, 0};
        int ready;
        do { // a signal does not restart the whole wait
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // With 1000 ms allowed and a signal after 300, the next poll waits about 700. The
            // floor of 0 matters because a negative timeout makes poll wait for ever.
            ready = poll(&watched, 1, static_cast<int>(std::max<long long>(0, left.count())));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            error.code = VYN_TIMEOUT;
            error.text = no_answer(timeout_ms);
            close();
            return false;
        }
        // Becoming writable only says the attempt is over. SO_ERROR tells how it ended and
        // overwrites `failed`, with 0 for success.
        socklen_t length = sizeof failed;
        if (ready < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failed, &length) != 0) {
            failed = errno;
        }
    }
    if (failed != 0) {
        error.code = VYN_CONNECTION_REFUSED;
        error.text = errno_text(failed);
        close();
        return false;
    }
    return true;
}

// Blocking from here on, each read and write bounded by the socket's
// timeouts: an exchange costs one send and one recv, where a non-blocking
// socket would add a failed recv and a poll while the node works.
void Transport::set_timeouts(int timeout_ms) {
    int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    // 2500 ms becomes 2 s and 500000 microseconds. A limit of zero would mean no timeout at all to
    // the kernel.
    timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    timeout_ms_ = timeout_ms;
}

// The connect timeout applies to each address separately, so a name with two silent addresses can
// take twice `connect_ms`. When all fail, `error` describes the last one. A failed handshake ends
// the attempt without trying further addresses.
bool Transport::open(const std::string &host, uint16_t port, const TlsTrust *tls, int connect_ms,
                     int call_ms, TransportError &error) {
    close();
    std::string name = bare_host(host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int resolved = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        error.code = VYN_CONNECTION_REFUSED;
        error.text = std::string("cannot resolve the host: ") + gai_strerror(resolved);
        return false;
    }
    for (addrinfo *address = found; address != nullptr; address = address->ai_next) {
        if (connect_socket(*address, connect_ms, error)) {
            break;
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
        return false;
    }
    tune_socket(fd_);
    // Clears what an earlier address that failed may have left behind.
    error = TransportError{};
    set_timeouts(connect_ms);
    // Still under the connect timeout, which bounds each single read and write of the handshake,
    // not their sum.
    if (tls != nullptr && !handshake(name, *tls, error)) {
        close();
        return false;
    }
    set_timeouts(call_ms);
    return true;
}

// Callers empty OpenSSL's error queue and set errno to 0 before the TLS call, since both are read
// here: an errno still at 0 after a system-level error means the peer closed. errno is saved first
// because the calls below may change it.
void Transport::fail(int result, TransportError &error) {
    int saved = errno;
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: // the socket's timeout ran out
        error.code = VYN_TIMEOUT;
        error.text = no_answer(timeout_ms_);
        break;
    case SSL_ERROR_ZERO_RETURN:
        error.code = VYN_CONNECTION_REFUSED;
        error.text = "the node closed the connection";
        break;
    case SSL_ERROR_SYSCALL:
        error.code = VYN_CONNECTION_REFUSED;
        error.text = saved != 0 ? errno_text(saved) : "the node closed the connection";
        ERR_clear_error();
        break;
    default:
        error.code = VYN_PROTOCOL_ERROR;
        error.text = "TLS: " + openssl_text("unknown error");
        break;
    }
}

// Must run straight after the failed call, while errno is still its own. A result of 0 is recv's
// end of stream; EAGAIN on the blocking socket is the timeout running out.
void Transport::fail_plain(long result, TransportError &error) {
    if (result == 0) {
        error.code = VYN_CONNECTION_REFUSED;
        error.text = "the node closed the connection";
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        error.code = VYN_TIMEOUT;
        error.text = no_answer(timeout_ms_);
    } else {
        error.code = VYN_CONNECTION_REFUSED;
        error.text = errno_text(errno);
    }
}

// Expects a connected fd_ and a host without brackets. On failure it leaves ssl_ in place for
// open() to release through close().
bool Transport::handshake(const std::string &host, const TlsTrust &tls, TransportError &error) {
    ERR_clear_error();
    ssl_ = SSL_new(tls.context());
    BIO *bio = ssl_ != nullptr ? BIO_new(socket_method()) : nullptr;
    if (bio == nullptr) {
        error.code = VYN_NO_MEMORY;
        error.text = "TLS: " + openssl_text("out of memory");
        return false;
    }
    // The BIO keeps a pointer to this transport's state, so that must stay at its address as long
    // as ssl_ lives. Until init is set, OpenSSL refuses to read or write through the BIO.
    BIO_set_data(bio, &bio_state_);
    BIO_set_init(bio, 1);
    // The SSL now owns the BIO, used for both directions, and SSL_free releases it once.
    SSL_set_bio(ssl_, bio, bio);
    bio_state_.fd = fd_;
    // The certificate must name the host of the URI (or the node's address
    // in the slot map): its DNS name, or its IP address for an address.
    bool named = is_address(host)
                     ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1
                     : SSL_set1_host(ssl_, host.c_str()) == 1 &&
                           SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1;
    if (!named) {
        error.code = VYN_INTERNAL_ERROR;
        error.text = "TLS: cannot set the host to verify";
        return false;
    }
    errno = 0;
    int result = SSL_connect(ssl_);
    if (result == 1) {
        return true;
    }
    fail(result, error);
    // A refused certificate otherwise shows up only as a general TLS failure, so the verification
    // result, when it is not OK, replaces the text from fail().
    long verified = SSL_get_verify_result(ssl_);
    if (verified != X509_V_OK) {
        error.code = VYN_CONNECTION_REFUSED;
        error.text = std::string("TLS: certificate not accepted: ") +
                     X509_verify_cert_error_string(verified);
    } else if (error.code == VYN_TIMEOUT) {
        // A plain node waits for the end of a command line that never comes.
        error.text = "TLS handshake: " + error.text + ": does the node speak TLS on this port?";
    } else {
        // Removes the 5-character prefix that fail() may have added, so "TLS: unknown error" reads
        // "TLS handshake failed (unknown error)" without a second "TLS".
        std::string why = error.text.substr(0, 5) == "TLS: " ? error.text.substr(5) : error.text;
        error.code = VYN_CONNECTION_REFUSED;
        error.text = "TLS handshake failed (" + why + "): does the node speak TLS on this port?";
    }
    return false;
}

// `any` turns true once a byte has been handed to the socket, even if the call then fails. It is
// never set back to false, so the caller must start it at false to learn whether this data was
// begun.
bool Transport::write_all(const char *data, std::size_t size, bool &any, TransportError &error) {
    std::size_t done = 0;
    std::size_t sent_before = bio_state_.sent;
    while (done < size) {
        if (ssl_ == nullptr) {
            ssize_t sent = send(fd_, data + done, size - done, MSG_NOSIGNAL);
            if (sent > 0) {
                any = true;
                done += static_cast<std::size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else {
                fail_plain(sent < 0 ? sent : -1, error);
                return false;
            }
        } else {
            ERR_clear_error();
            errno = 0;
            std::size_t written = 0;
            int result = SSL_write_ex(ssl_, data + done, size - done, &written);
            // Looked at before the result, because a failed SSL_write_ex may already have sent
            // part of a record while `written` stays 0. Only the BIO's counter shows that.
            any = any || bio_state_.sent > sent_before;
            if (result != 1) {
                fail(result, error);
                return false;
            }
            done += written;
        }
    }
    return true;
}

// Waits for at least one byte and returns how many came, which may be fewer than `size`. A return
// of 0 means failure, with `error` filled, including when the node closed the connection.
std::size_t Transport::read_some(char *buffer, std::size_t size, TransportError &error) {
    if (ssl_ == nullptr) {
        while (true) {
            ssize_t got = recv(fd_, buffer, size, 0);
            if (got > 0) {
                return static_cast<std::size_t>(got);
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            fail_plain(got, error);
            return 0;
        }
    }
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    int result = SSL_read_ex(ssl_, buffer, size, &got);
    if (result == 1) {
        return got;
    }
    fail(result, error);
    return 0;
}

// Tells, without waiting, whether a connection with no answer outstanding can no longer be used.
// Unexpected data counts as closed too, since it would be taken for the answer to the next
// command.
bool Transport::closed_while_idle() {
    // Records read ahead wait in the TLS layer, not in the socket.
    if (ssl_ == nullptr || SSL_has_pending(ssl_) == 0) {
        pollfd watched{fd_, POLLIN, 0};
        int ready = poll(&watched, 1, 0);
        if (ready == 0) {
            return false;
        }
        if (ready < 0) {
            // A poll cut short by a signal proves nothing, so the connection is still taken as
            // open.
            return errno != EINTR;
        }
        if (ssl_ == nullptr) {
            // Readable without TLS means either the end of the stream or bytes nobody asked for;
            // both rule out reuse.
            return true;
        }
    }
    // A TLS 1.3 node sends its session tickets after the handshake: records
    // that carry no data leave the connection as good as it was.
    ERR_clear_error();
    // If only ticket records are waiting, SSL_read_ex goes on to read the socket again and would
    // block until the receive timeout. The flag must be reset afterwards, or ordinary reads would
    // fail at once when no answer is there yet.
    bio_state_.dont_wait = true;
    char byte;
    std::size_t got = 0;
    int result = SSL_read_ex(ssl_, &byte, 1, &got);
    bio_state_.dont_wait = false;
    // WANT_READ means the waiting records were used up and held no data. A byte actually read has
    // been consumed and cannot be put back, so that counts as closed.
    bool idle = result != 1 && SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ;
    ERR_clear_error();
    return !idle;
}

} // namespace vyn
