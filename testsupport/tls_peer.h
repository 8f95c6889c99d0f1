// TLS peers for the tests: a certificate authority that issues server
// certificates on the spot, and a scripted TLS web server that records what
// each connection did (handshake, server name, plaintext request, or the
// raw bytes of a client that spoke plain HTTP to it). OpenSSL stays behind
// this header.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "testsupport/origin.h"
#include "testsupport/support.h"

namespace testsupport {

// A certificate authority of its own (EC P-256 key, self-signed v3 CA
// certificate), its files in a temporary directory it owns.
class TestCa {
public:
    explicit TestCa(const std::string& commonName = "Ruv Test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // The CA certificate as PEM: what SSL_CERT_FILE names to trust it.
    const std::string& caFile() const { return caFile_; }

    struct Leaf {
        std::string certFile;  // PEM: the server certificate
        std::string keyFile;   // PEM: its private key
    };
    // A server certificate with these subject alternative names (host
    // names; IPv4 or IPv6 addresses), valid from now + notBefore to now +
    // notAfter (negative offsets lie in the past). Every one has its own
    // serial number. Thread-safe.
    Leaf Issue(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses,
               std::chrono::seconds notBefore = -std::chrono::hours(1),
               std::chrono::seconds notAfter = std::chrono::hours(24));

private:
    struct Keys;
    TempDir dir_;
    std::string caFile_;
    std::unique_ptr<Keys> keys_;
    std::mutex mutex_;
    long serial_ = 1;  // guarded by mutex_
};

// The CA this test process trusts: made on the first call, which also points
// SSL_CERT_FILE at it (overwriting it). Ruv's TLS client reads that variable
// once, on its first session, so call this before any session opens and
// before threads start (from main or a test environment). Child processes
// started afterwards inherit the variable.
TestCa& TrustedTestCa();

// A TLS web server on 127.0.0.1, answering every connection on a thread of
// its own with the script of testsupport::Origin (answer after the bytes it
// waits for, chunks with pauses, then close_notify and close).
class TlsOrigin {
public:
    struct Options {
        TestCa::Leaf leaf;         // the certificate it serves
        Origin::Script script;     // the answer to each connection
        std::uint16_t port = 0;    // 0: a free port
        int maxProtocol = 0;       // e.g. TLS1_VERSION (0x0301) for a TLS 1.0-only server; 0: the highest
        bool abruptClose = false;  // end after the answer without close_notify, as a crash would

        // A server for `names`, all at 127.0.0.1, with a certificate from
        // `ca`, giving `answer` after the request header of every connection.
        static Options Serving(TestCa& ca, const std::vector<std::string>& names, std::string answer,
                               std::uint16_t port = 0);
    };
    explicit TlsOrigin(Options options);
    // One answer, sent after the request header, with `leaf`.
    TlsOrigin(TestCa::Leaf leaf, std::string answer);
    ~TlsOrigin();
    TlsOrigin(const TlsOrigin&) = delete;
    TlsOrigin& operator=(const TlsOrigin&) = delete;

    std::uint16_t port() const { return port_; }

    struct Connection {
        bool handshake = false;  // the TLS handshake completed
        std::string serverName;  // the SNI the client sent ("" = none)
        std::string request;     // plaintext the client sent after the handshake
        std::string plain;       // first bytes of a client that did not start TLS (a plain "GET ...")
        bool ended = false;      // the connection is over
    };
    // Connection `index` once it has ended (or `wait` has passed: then as far
    // as it got; a default Connection when it never came).
    Connection Get(std::size_t index, std::chrono::milliseconds wait = std::chrono::seconds(10));

    // True once connection `index` has sent `bytes` of plaintext (within `wait`).
    bool WaitFor(std::size_t index, const std::string& bytes, std::chrono::milliseconds wait = std::chrono::seconds(10));

    // Connections accepted so far.
    std::size_t Connections();

private:
    struct Context;
    void Serve();
    void Handle(int fd, std::size_t index);
    bool Stopping();

    Options options_;
    std::unique_ptr<Context> context_;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Connection> connections_;  // guarded by mutex_
    std::vector<int> open_;                // guarded by mutex_: descriptors being served
    bool stop_ = false;                    // guarded by mutex_
    std::vector<std::thread> workers_;     // only the accept thread touches it until the join
    std::thread thread_;
};

}  // namespace testsupport
