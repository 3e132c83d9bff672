// The byte stream to one Redis node: plain TCP, or TLS over it. Every wait
// is bounded: connecting by a poll, reads and writes by the socket's timeouts.
#ifndef VYN_REDIS_TRANSPORT_H
#define VYN_REDIS_TRANSPORT_H

#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
struct addrinfo;

namespace vyn {

// What every TLS connection of one cluster trusts: the system's store, or
// the one CA file the URI names. Shared by the nodes of an engine.
class TlsTrust {
  public:
    // Null, with the reason, when the CA file cannot be read.
    static std::shared_ptr<TlsTrust> make(const std::string &ca_file, std::string &reason);
    ~TlsTrust();
    TlsTrust(const TlsTrust &) = delete;
    TlsTrust &operator=(const TlsTrust &) = delete;
    SSL_CTX *context() const { return context_; }

  private:
    explicit TlsTrust(SSL_CTX *context) : context_(context) {}
    SSL_CTX *context_;
};

// What went wrong, for the node's reason: the code and the text.
struct TransportError {
    vyn_error_t code = VYN_SUCCESS;
    std::string text;
};

// The socket of a TLS connection as its records travel: written to with
// send(MSG_NOSIGNAL), counting what left.
struct BioState {
    int fd = -1;
    std::size_t sent = 0;
    bool dont_wait = false; // a read that only takes what has come
};

class Transport {
  public:
    Transport() = default;
    ~Transport() { close(); }
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    // Connects to `host` (a name, a dotted quad or "[ipv6]") within
    // `connect_ms` and, with `tls`, completes the handshake, verifying the
    // certificate against that host, each read of it within `connect_ms`.
    // Every later read and write waits at most `call_ms`.
    bool open(const std::string &host, uint16_t port, const TlsTrust *tls, int connect_ms,
              int call_ms, TransportError &error);
    bool is_open() const { return fd_ >= 0; }
    bool is_tls() const { return ssl_ != nullptr; }
    void close();

    // Writes every byte; `any` tells whether one left. Never raises SIGPIPE.
    bool write_all(const char *data, std::size_t size, bool &any, TransportError &error);
    // Reads what has come, waiting only when nothing has: the count of
    // bytes read (> 0), or 0 with `error`.
    std::size_t read_some(char *buffer, std::size_t size, TransportError &error);
    // Whether the node closed the connection while it sat idle, or sent
    // something unasked: either way it is not to be used.
    bool closed_while_idle();

  private:
    bool connect_socket(const addrinfo &address, int timeout_ms, TransportError &error);
    void set_timeouts(int timeout_ms);
    bool handshake(const std::string &host, const TlsTrust &tls, TransportError &error);
    // The error of a failed TLS call, or of a failed plain one.
    void fail(int result, TransportError &error);
    void fail_plain(long result, TransportError &error);

    int fd_ = -1;
    SSL *ssl_ = nullptr;
    BioState bio_state_;
    int timeout_ms_ = 0;
};

} // namespace vyn

#endif
