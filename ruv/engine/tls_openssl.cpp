// Ruv's TLS client, the module ruvtls.so: one strict client context for the
// process, one session per origin connection. The socket is read and written
// through Ruv's own socket calls, so that a write to a vanished origin never
// raises SIGPIPE whatever the process does with that signal.
#include "ruv/engine/tls_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/address.h"
#include "platform/socket.h"

namespace tls {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHandshakeLimit = std::chrono::seconds(30);
constexpr int kWaitStepMs = 1000;

// What the socket calls of one session need: the descriptor, and whether a
// read has met the end of the stream (OpenSSL asks, to tell a truncated
// stream from a failed read).
struct Wire {
    int fd = -1;
    bool eof = false;
};

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

int WireWrite(BIO* bio, const char* data, int size) {
    auto* wire = static_cast<Wire*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    std::optional<std::size_t> n = platform::SendSome(wire->fd, data, static_cast<std::size_t>(size));
    if (n) return static_cast<int>(*n);
    if (WouldBlock()) BIO_set_retry_write(bio);
    return -1;
}

int WireRead(BIO* bio, char* data, int size) {
    auto* wire = static_cast<Wire*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    std::optional<std::size_t> n = platform::Receive(wire->fd, data, static_cast<std::size_t>(size));
    if (n) {
        if (*n == 0) wire->eof = true;
        return static_cast<int>(*n);
    }
    if (WouldBlock()) BIO_set_retry_read(bio);
    return -1;
}

long WireControl(BIO* bio, int cmd, long, void*) {
    switch (cmd) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return static_cast<Wire*>(BIO_get_data(bio))->eof ? 1 : 0;
    default:
        return 0;
    }
}

int WireCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* WireMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ruv socket");
        if (m == nullptr) return m;
        BIO_meth_set_write(m, WireWrite);
        BIO_meth_set_read(m, WireRead);
        BIO_meth_set_ctrl(m, WireControl);
        BIO_meth_set_create(m, WireCreate);
        return m;
    }();
    return method;
}

// The one client context: TLS 1.2 and later, the peer always verified
// against the system's trust store. There is deliberately no way to skip
// verification: the browser cannot show a certificate warning, so Ruv
// refuses what a browser would warn about.
SSL_CTX* ClientContext() {
    static SSL_CTX* const context = [] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (ctx == nullptr) return ctx;
        if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_default_verify_paths(ctx) != 1) {
            SSL_CTX_free(ctx);
            return static_cast<SSL_CTX*>(nullptr);
        }
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
        return ctx;
    }();
    ERR_clear_error();
    return context;
}

// The address to match the certificate against when `host` is an IP
// literal, in the form the verifier parses; none for a name. IPv4 is read as
// leniently as Ruv reads it when connecting, so the address matched is the
// one connected to.
std::optional<std::string> AddressOf(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return std::string(host.substr(1, host.size() - 2));
    std::string text(host);
    if (std::optional<std::uint32_t> v4 = platform::ParseIPv4(text.c_str()))
        return platform::FormatIpAddress(platform::IpAddress::V4(*v4));
    if (text.find(':') != std::string::npos) return text;  // IPv6 without brackets
    return std::nullopt;
}

// Why a handshake failed, for the browser's error page.
std::string FailureReason(SSL* ssl) {
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return X509_verify_cert_error_string(verify);
    unsigned long error = ERR_peek_error();
    bool closed = ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    const char* text = error != 0 && !closed ? ERR_reason_error_string(error) : nullptr;
    return text != nullptr ? text : "the connection closed during the handshake";
}

bool Stopped(bool (*stop)()) { return stop != nullptr && stop(); }

// Waits for the socket to be ready for what OpenSSL asked for.
platform::Wait WaitFor(int fd, int sslError, int timeoutMs) {
    return sslError == SSL_ERROR_WANT_WRITE ? platform::WaitWritable(fd, timeoutMs)
                                            : platform::WaitReadable(fd, timeoutMs);
}

bool WantsIo(int sslError) { return sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE; }

// One session over a socket that stays its caller's.
class OpenSslChannel final : public Channel {
public:
    explicit OpenSslChannel(int fd) { wire_.fd = fd; }
    ~OpenSslChannel() override {
        if (ssl_ == nullptr) return;
        if (established_ && !failed_) {
            ERR_clear_error();
            SSL_shutdown(ssl_);  // one non-blocking try; nobody waits for the answer
        }
        SSL_free(ssl_);
        ERR_clear_error();
    }
    OpenSslChannel(const OpenSslChannel&) = delete;
    OpenSslChannel& operator=(const OpenSslChannel&) = delete;

    // The session's handshake with `host`; "" once established, else why not.
    std::string Handshake(std::string_view host, bool (*stop)());

    Received Receive(char* data, std::size_t size) override;
    bool SendAll(std::string_view bytes, bool (*stop)()) override;
    bool HasPending() const override { return SSL_pending(ssl_) > 0; }

private:
    Wire wire_;  // the BIO's, for as long as the session lives
    SSL* ssl_ = nullptr;
    bool established_ = false;  // handshake done: close_notify may go
    bool failed_ = false;       // a fatal error since: it may not
};

std::string OpenSslChannel::Handshake(std::string_view host, bool (*stop)()) {
    SSL_CTX* ctx = ClientContext();
    BIO_METHOD* method = WireMethod();
    if (ctx == nullptr || method == nullptr) return "TLS is not available";
    const int fd = wire_.fd;
    if (!platform::SetNonBlocking(fd)) return "the connection closed during the handshake";
    ssl_ = SSL_new(ctx);
    if (ssl_ == nullptr) return "TLS is not available";
    SSL* ssl = ssl_;
    BIO* bio = BIO_new(method);
    if (bio == nullptr) return "TLS is not available";
    BIO_set_data(bio, &wire_);
    SSL_set_bio(ssl, bio, bio);

    if (std::optional<std::string> address = AddressOf(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address->c_str()) != 1)
            return "the server's address is not valid";
    } else {
        std::string name(host);
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1 || SSL_set1_host(ssl, name.c_str()) != 1)
            return "the server's name is not valid";
    }

    const auto deadline = Clock::now() + kHandshakeLimit;
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(ssl);
        if (r == 1) break;
        int error = SSL_get_error(ssl, r);
        if (!WantsIo(error)) return FailureReason(ssl);
        for (;;) {
            if (Stopped(stop)) return "the handshake was cancelled";
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return "the handshake timed out";
            int step = static_cast<int>(std::min<long long>(left, kWaitStepMs));
            platform::Wait w = WaitFor(fd, error, step);
            if (w == platform::Wait::Ready) break;
            if (w == platform::Wait::Error) return "the connection closed during the handshake";
        }
    }
    established_ = true;
    return {};
}

Received OpenSslChannel::Receive(char* data, std::size_t size) {
    if (failed_) return {Got::End, 0};
    std::size_t n = 0;
    ERR_clear_error();
    int r = SSL_read_ex(ssl_, data, size, &n);
    if (r == 1) return {Got::Data, n};
    int error = SSL_get_error(ssl_, r);
    if (WantsIo(error)) return {Got::Again, 0};
    // A clean close_notify ends the stream as an abrupt close does: the
    // caller has what came, and a truncated body shows as one.
    if (error != SSL_ERROR_ZERO_RETURN) failed_ = true;
    ERR_clear_error();
    return {Got::End, 0};
}

bool OpenSslChannel::SendAll(std::string_view bytes, bool (*stop)()) {
    while (!bytes.empty()) {
        if (failed_ || Stopped(stop)) return false;
        std::size_t n = 0;
        ERR_clear_error();
        int r = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &n);
        if (r == 1) {
            bytes.remove_prefix(n);
            continue;
        }
        int error = SSL_get_error(ssl_, r);
        if (!WantsIo(error)) {
            failed_ = true;
            ERR_clear_error();
            return false;
        }
        if (WaitFor(wire_.fd, error, kWaitStepMs) == platform::Wait::Error) {
            failed_ = true;
            return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace tls

tls::Channel* RuvTlsOpen(int fd, const char* host, std::size_t hostSize, bool (*stop)(), std::string* reason) {
    ERR_clear_error();
    auto channel = std::make_unique<tls::OpenSslChannel>(fd);
    std::string why = channel->Handshake(std::string_view(host, hostSize), stop);
    ERR_clear_error();
    if (why.empty()) return channel.release();
    if (reason != nullptr) *reason = std::move(why);
    return nullptr;
}
