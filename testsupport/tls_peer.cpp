/*
 * Builds test certificates with OpenSSL and runs a scripted TLS server on them. A CA signs leaves
 * and writes them as PEM files, which the server loads into one context shared by its connections.
 * One thread accepts and gives each connection a slot in connections_ and a worker, which performs
 * the handshake, plays the script and records what it sees. Slots, open descriptors and the stop
 * flag are shared under mutex_, and changed_ wakes the callers waiting in Get and WaitFor.
 */
#include "testsupport/tls_peer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Reports the oldest queued OpenSSL error and empties the rest of this thread's queue, so a later
// failure does not show a stale reason.
[[noreturn]] void Fail(const std::string& what) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    throw std::runtime_error("test TLS: " + what + ": " + text);
}

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

Pkey NewKey() {
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) Fail("key generation");
    return key;
}

// The context lets OpenSSL work out values such as "hash" (from the subject's public key) and
// "keyid:always" (from the issuer's key identifier), so the certificate needs its key before this
// call. X509_add_ext stores a copy, hence the free here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) Fail("extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A v3 certificate for `key` named `commonName`, without extensions or
// signature yet; `issuer` null makes it its own issuer.
Cert NewCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long serial, long notBefore,
                    long notAfter) {
    Cert cert(X509_new());
    if (!cert) Fail("certificate");
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Both times are offsets in seconds from now: -86400 is this time yesterday.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Writes one object per file: the certificate when `cert` is given, otherwise the unencrypted
// private key.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("test TLS: cannot write " + path);
    bool ok = cert != nullptr ? PEM_write_X509(f, cert) == 1
                              : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first in the condition so that the file is closed even after a failed write;
    // its result also reveals buffered data that could not be flushed.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("test TLS: cannot write " + path);
}

}  // namespace

struct TestCa::Keys {
    Pkey key;
    Cert cert;
};

TestCa::TestCa(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
    keys_->key = NewKey();
    // Valid from a day ago for 30 days ahead. The CA takes serial 1, where serial_ also starts, so
    // the first leaf gets 2.
    keys_->cert = NewCertificate(keys_->key.get(), commonName, nullptr, 1, -86400, 30L * 86400);
    X509* ca = keys_->cert.get();
    AddExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Leaves copy this identifier into their authority key identifier, so the CA has to carry it
    // before Issue runs.
    AddExtension(ca, ca, NID_subject_key_identifier, "hash");
    // The signature covers the extensions, so signing comes after the last of them.
    if (X509_sign(ca, keys_->key.get(), EVP_sha256()) == 0) Fail("signing the CA");
    caFile_ = dir_.path() + "/ca.pem";
    WritePem(caFile_, ca, nullptr);
}

TestCa::~TestCa() = default;

TestCa::Leaf TestCa::Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses,
                           std::chrono::seconds notBefore, std::chrono::seconds notAfter) {
    long serial;
    {
        // Only the counter needs the lock: the CA's key and certificate are not changed after
        // construction, and the serial gives each leaf its own file names.
        std::lock_guard<std::mutex> lock(mutex_);
        serial = ++serial_;
    }
    Pkey key = NewKey();
    std::string commonName = dnsNames.empty() ? "test server" : dnsNames.front();
    X509* ca = keys_->cert.get();
    Cert cert = NewCertificate(key.get(), commonName, ca, serial, static_cast<long>(notBefore.count()),
                               static_cast<long>(notAfter.count()));
    AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), ca, NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
    std::string names;
    for (const std::string& n : dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + n;
    for (const std::string& a : ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + a;
    if (!names.empty()) AddExtension(cert.get(), ca, NID_subject_alt_name, names);
    if (X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) == 0) Fail("signing a certificate");
    std::string base = dir_.path() + "/leaf" + std::to_string(serial);
    Leaf leaf{base + ".pem", base + ".key"};
    WritePem(leaf.certFile, cert.get(), nullptr);
    WritePem(leaf.keyFile, nullptr, key.get());
    return leaf;
}

// The order of the two statics matters: the CA's file has to exist before the variable names it.
// Each is initialised once, so later calls return the same CA.
TestCa& TrustedTestCa() {
    static TestCa ca("Ruv Trusted Test CA");
    static const bool pointed = ::setenv("SSL_CERT_FILE", ca.caFile().c_str(), 1) == 0;
    if (!pointed) throw std::runtime_error("test TLS: cannot set SSL_CERT_FILE");
    return ca;
}

struct TlsOrigin::Context {
    SSL_CTX* ctx = nullptr;
    ~Context() { SSL_CTX_free(ctx); }
};

TlsOrigin::TlsOrigin(Options options)
    : options_(std::move(options)), context_(std::make_unique<Context>()),
      listener_(platform::ListenLoopback(options_.port, 128)) {
    // The server writes with OpenSSL's own socket calls; a client that went
    // away must end that connection, not the test.
    std::signal(SIGPIPE, SIG_IGN);
    if (!listener_.valid()) throw std::runtime_error("test TLS: listen failed");
    port_ = platform::LocalPort(listener_.get());
    SSL_CTX* ctx = context_->ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) Fail("server context");
    if (options_.maxProtocol != 0) {
        // A minimum of 0 means the lowest version the library supports. With maxProtocol 0x0301,
        // below TLS 1.2's 0x0303, the branch that lowers the security level runs too.
        SSL_CTX_set_min_proto_version(ctx, 0);
        SSL_CTX_set_max_proto_version(ctx, options_.maxProtocol);
        if (options_.maxProtocol < TLS1_2_VERSION) {
            // The system's configuration forbids the old protocols unless
            // told otherwise.
            SSL_CTX_set_security_level(ctx, 0);
            SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
        }
    }
    if (SSL_CTX_use_certificate_chain_file(ctx, options_.leaf.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, options_.leaf.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        Fail("server certificate " + options_.leaf.certFile);
    }
    // Started last, because the accept thread uses the listener, the context and the members
    // guarded by mutex_ straight away.
    thread_ = std::thread([this] { Serve(); });
}

TlsOrigin::Options TlsOrigin::Options::Serving(TestCa& ca, const std::vector<std::string>& names, std::string answer,
                                               std::uint16_t port) {
    Options o;
    // The loopback address goes into the certificate beside `names`, so a client may connect by
    // either.
    o.leaf = ca.Issue(names, {"127.0.0.1"});
    o.script = Origin::Script{{{std::move(answer)}}};
    o.port = port;
    return o;
}

TlsOrigin::TlsOrigin(TestCa::Leaf leaf, std::string answer)
    : TlsOrigin(Options{std::move(leaf), Origin::Script{{{std::move(answer)}}}}) {}

// Shutting the sockets down wakes workers blocked in a read or write. The accept thread is joined
// first because it appends to workers_; only then is that list complete and free to walk.
TlsOrigin::~TlsOrigin() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the accept wait
    thread_.join();
    for (std::thread& t : workers_) t.join();
}

bool TlsOrigin::Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void TlsOrigin::Serve() {
    AcceptUntilStopped(listener_.get(), [this] { return Stopping(); }, [this](int fd) {
        std::size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = connections_.size();
            connections_.emplace_back();
            open_.push_back(fd);
            // Covers a connection accepted after the destructor has gone through open_: nothing
            // else would wake its worker.
            if (stop_) ::shutdown(fd, SHUT_RDWR);
        }
        changed_.notify_all();
        workers_.emplace_back([this, fd, index] {
            Handle(fd, index);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The descriptor leaves open_ before it is closed; otherwise the destructor could
                // shut down an unrelated socket that had been given the same number.
                std::erase(open_, fd);
                connections_[index].ended = true;
            }
            ::close(fd);
            changed_.notify_all();
        });
    });
}

void TlsOrigin::Handle(int fd, std::size_t index) {
    // Looks the slot up by index each time, since a new connection may reallocate the vector and
    // leave a reference dangling.
    auto record = [&](auto change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change(connections_[index]);
        }
        changed_.notify_all();
    };
    // A TLS client starts with a handshake record; anything else is a client
    // speaking plain HTTP, whose first bytes are kept to show it.
    unsigned char first = 0;
    // Peeking leaves the byte in the socket, so SSL_accept still sees the whole handshake record.
    if (::recv(fd, &first, 1, MSG_PEEK) != 1) return;
    if (first != 0x16) {
        std::string plain;
        char buf[4096];
        // Ends at the blank line, after two silent seconds or at the size limit. A read begun at
        // 65535 bytes can still add 4096, so at most 69631 are kept.
        while (plain.find("\r\n\r\n") == std::string::npos && plain.size() < 65536 &&
               platform::WaitReadable(fd, 2000) == platform::Wait::Ready) {
            std::optional<std::size_t> n = platform::Receive(fd, buf, sizeof buf);
            if (!n || *n == 0) break;
            plain.append(buf, *n);
        }
        record([&](Connection& c) { c.plain = plain; });
        return;
    }

    struct SslFree {
        void operator()(SSL* s) const { SSL_free(s); }
    };
    // SSL_set_fd leaves the descriptor with the caller: freeing the session does not close it, the
    // worker in Serve does.
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_->ctx));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return;
    ERR_clear_error();
    if (SSL_accept(ssl.get()) != 1) {
        ERR_clear_error();
        return;
    }
    const char* sni = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
    std::string serverName = sni != nullptr ? sni : "";
    record([&](Connection& c) {
        c.handshake = true;
        c.serverName = serverName;
    });

    auto readSome = [&] {
        char buf[4096];
        std::size_t n = 0;
        if (SSL_read_ex(ssl.get(), buf, sizeof buf, &n) != 1) {
            ERR_clear_error();
            return false;
        }
        record([&](Connection& c) { c.request.append(buf, n); });
        return true;
    };
    auto heard = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        // Searches everything received so far, so a marker split over two reads is still found.
        return connections_[index].request.find(options_.script.answerAfter) != std::string::npos;
    };
    while (!options_.script.answerAfter.empty() && !heard()) {
        if (!readSome()) return;
    }
    for (const Origin::Chunk& c : options_.script.answer) {
        if (c.pauseBefore.count() > 0) std::this_thread::sleep_for(c.pauseBefore);
        std::size_t written = 0;
        // An empty chunk only pauses.
        if (!c.bytes.empty() && SSL_write_ex(ssl.get(), c.bytes.data(), c.bytes.size(), &written) != 1) {
            ERR_clear_error();
            return;
        }
    }
    if (options_.abruptClose) {
        // The stream just stops: no close_notify, so the client cannot tell
        // this from a crash.
        ::shutdown(fd, SHUT_WR);
        // Takes in what the client still sends until it closes: closing with unread bytes could
        // reset the connection and cost the client the end of the answer.
        char sink[4096];
        while (platform::Receive(fd, sink, sizeof sink).value_or(0) > 0) {
        }
        return;
    }
    if (!options_.script.keepOpen) {
        // A single call sends close_notify without waiting for the client's own.
        SSL_shutdown(ssl.get());
        ::shutdown(fd, SHUT_WR);
    }
    // Keeps recording plaintext until the client closes or the destructor shuts the socket down;
    // with keepOpen set, this is what holds the connection open.
    while (readSome()) {
    }
}

TlsOrigin::Connection TlsOrigin::Get(std::size_t index, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return index < connections_.size() && connections_[index].ended; });
    // Returns a copy made under the lock, so the caller can read it while the worker carries on.
    return index < connections_.size() ? connections_[index] : Connection{};
}

bool TlsOrigin::WaitFor(std::size_t index, const std::string& bytes, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Does not wait for the end of the connection, so it can follow one that is still open.
    return changed_.wait_for(lock, wait, [&] {
        return index < connections_.size() && connections_[index].request.find(bytes) != std::string::npos;
    });
}

std::size_t TlsOrigin::Connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

}  // namespace testsupport
