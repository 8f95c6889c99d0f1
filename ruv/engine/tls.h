// TLS to an origin server, for browsers that speak only plain HTTP: Ruv is
// their TLS client and must be as strict as one. OpenSSL stays behind this
// header, in the module ruvtls.so that the first Open loads (tls_channel.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ruv/engine/tls_channel.h"

namespace tls {

// One TLS session over a connected TCP socket that someone else owns (and
// closes, after the session is gone).
class Session {
public:
    // Opens TLS on the connected socket `fd`, which stays non-blocking from
    // then on. `host` is the origin as the URL names it: a name is sent as SNI
    // and must match the certificate; an IPv4 or IPv6 address (brackets
    // allowed) is matched as an address and sends no SNI. TLS 1.2 at least;
    // the chain is verified against the system's trust store (SSL_CERT_FILE
    // and SSL_CERT_DIR honoured). Gives up after 30 s, once `stop()` says
    // true, or when the socket is shut down meanwhile. On failure returns
    // null and sets `reason` to why, in plain words for the browser's error
    // page ("certificate has expired", "hostname mismatch",
    // "unsupported protocol", ...; "TLS is not available" when the module
    // cannot be loaded).
    static std::unique_ptr<Session> Open(int fd, std::string_view host, bool (*stop)(), std::string* reason);

    ~Session();  // sends close_notify when it can without waiting, frees the session
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    using Got = tls::Got;
    using Received = tls::Received;
    // Up to `size` bytes of plaintext (tls_channel.h says what each result means).
    Received Receive(char* data, std::size_t size);

    // Sends every byte, waiting (a second at a time, asking `stop`) while
    // the socket cannot take more. True when all of it went.
    bool SendAll(std::string_view bytes, bool (*stop)());

    // Plaintext is already decrypted and waiting: the next Receive returns
    // Data although the socket itself may have nothing to read.
    bool HasPending() const;

    int fd() const { return fd_; }

private:
    struct State;
    Session(int fd, std::unique_ptr<State> state);
    int fd_;
    std::unique_ptr<State> state_;
};

}  // namespace tls
