// Ruv's TLS client against real TLS servers on loopback, with certificates
// from a test CA that this process trusts.
#include "ruv/engine/tls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "testsupport/origin.h"
#include "testsupport/private_network.h"
#include "testsupport/support.h"
#include "testsupport/tls_peer.h"

namespace {
using namespace std::chrono_literals;
using testsupport::TestCa;
using testsupport::TlsOrigin;

// The client context is made once per process and reads SSL_CERT_FILE then:
// every test trusts the same CA, set up before the first test runs.
class TrustTheTestCa : public ::testing::Environment {
public:
    void SetUp() override { testsupport::TrustedTestCa(); }
};
::testing::Environment* const trust = ::testing::AddGlobalTestEnvironment(new TrustTheTestCa);

// The two version bytes TLS puts on the wire for TLS 1.0. Only the last row of the refusal table
// passes it, as the highest protocol its server may speak.
constexpr int kTls10 = 0x0301;
const std::string kRequest = "GET / HTTP/1.0\r\nHost: x\r\n\r\n";
// No Content-Length, so under HTTP/1.0 the body runs until the connection ends. That is why tests
// check Read::ended as well as the bytes.
const std::string kAnswer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html>hello</html>";

bool NeverStop() { return false; }

// Throws because GoogleTest's ASSERT_ macros work only in functions that return void, and this one
// has to hand back the socket.
platform::Socket Connect(std::uint16_t port) {
    platform::Socket s(testsupport::ConnectLoopback(port));
    if (!s.valid()) throw std::runtime_error("connect failed");
    return s;
}

struct Read {
    std::string bytes;
    // Stays false when the 20 s ran out, so a stalled session can be told from one that ended,
    // even if the bytes look complete.
    bool ended = false;
};

// Reads until End (or 20 s have passed).
Read ReadToEnd(tls::Session& session) {
    Read read;
    char buf[4096];
    // Checked only between rounds, and one wait lasts up to 1000 ms, so the loop can overrun the
    // 20 s by about a second.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Receive comes before any wait: decrypted bytes may already sit in the session while the
        // socket has nothing to read, and waiting first would stall on them.
        tls::Session::Received got = session.Receive(buf, sizeof buf);
        if (got.got == tls::Session::Got::End) {
            read.ended = true;
            break;
        }
        if (got.got == tls::Session::Got::Data) {
            read.bytes.append(buf, got.count);
        } else {
            // The result is ignored on purpose: ready or timed out, the next round asks Receive
            // again.
            platform::WaitReadable(session.fd(), 1000);
        }
    }
    return read;
}

// One request over TLS to 127.0.0.1:port, naming the origin `host`.
struct Fetched {
    bool opened = false;
    std::string reason;
    Read answer;
};
// The connection goes to loopback whatever `host` says; `host` is only the name handed to the
// session. So a test can use names that do not resolve, or "[::1]" over an IPv4 connection.
Fetched Fetch(std::uint16_t port, const std::string& host, const std::string& request = kRequest) {
    platform::Socket socket = Connect(port);
    // A small send buffer, so that a large request fills it and the session
    // has to wait for the socket.
    int sendBuffer = 8192;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    Fetched f;
    // Open gets a bare descriptor, and `socket` keeps ownership. Being declared first, it is
    // destroyed after the session that uses it.
    std::unique_ptr<tls::Session> session = tls::Session::Open(socket.get(), host, NeverStop, &f.reason);
    if (!session) return f;
    f.opened = true;
    // A failed send returns with opened true, an empty answer and ended false, which is why
    // callers check the answer as well as opened.
    if (!session->SendAll(request, NeverStop)) return f;
    f.answer = ReadToEnd(*session);
    return f;
}

// `host` is what the client asks for; dnsNames and ipAddresses are what the certificate carries.
struct GoodCase {
    const char* label;
    std::string host;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    std::string sni;  // what the server should see
};

TEST(TlsSession, FetchesFromAnOriginWhoseCertificateNamesIt) {
    // An address must match an IP entry and a name a DNS entry, so some rows add an entry of the
    // other kind that does not help. The address rows expect an empty sni, because server name
    // indication carries host names only.
    const GoodCase cases[] = {
        {"IPv4 address", "127.0.0.1", {"other.test"}, {"127.0.0.1"}, ""},
        {"IPv6 address in brackets", "[::1]", {}, {"::1"}, ""},
        {"host name", "tls-origin.test", {"other.test", "tls-origin.test"}, {"127.0.0.1"}, "tls-origin.test"},
        {"wildcard", "www.tls-origin.test", {"*.tls-origin.test"}, {}, "www.tls-origin.test"},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new origin for each case, so Get(0) below is this case's connection.
        TlsOrigin origin(testsupport::TrustedTestCa().Issue(c.dnsNames, c.ipAddresses), kAnswer);
        Fetched f = Fetch(origin.port(), c.host);
        ASSERT_TRUE(f.opened) << f.reason;
        EXPECT_EQ(f.answer.bytes, kAnswer);
        EXPECT_TRUE(f.answer.ended);
        TlsOrigin::Connection seen = origin.Get(0);
        EXPECT_TRUE(seen.handshake);
        EXPECT_EQ(seen.serverName, c.sni);
        EXPECT_EQ(seen.request, kRequest);
    }
}

struct BadCase {
    const char* label;
    bool trusted;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    // Signed offsets from the present, so -48h to 24h is a certificate valid now.
    std::chrono::seconds notBefore, notAfter;
    int maxProtocol;
    std::string host;
    std::string reasonHas;
};

TEST(TlsSession, RefusesWhatABrowserWouldWarnAboutSendsNone) {
    // past to soon spans the present, past to yesterday is already over, and soon to later has not
    // begun.
    const auto past = -48h, yesterday = -24h, soon = 24h, later = 48h;
    const BadCase cases[] = {
        {"untrusted CA", false, {}, {"127.0.0.1"}, past, soon, 0, "127.0.0.1", "unable to get local issuer"},
        {"host name mismatch", true, {"other.test"}, {"127.0.0.1"}, past, soon, 0, "tls-origin.test", "hostname mismatch"},
        {"wildcard spans one label", true, {"*.test"}, {}, past, soon, 0, "www.tls-origin.test", "hostname mismatch"},
        {"IP address mismatch", true, {"127.0.0.1"}, {"127.0.0.2"}, past, soon, 0, "127.0.0.1", "IP address mismatch"},
        {"IPv6 address mismatch", true, {}, {"127.0.0.1", "::2"}, past, soon, 0, "[::1]", "IP address mismatch"},
        {"expired", true, {}, {"127.0.0.1"}, past, yesterday, 0, "127.0.0.1", "certificate has expired"},
        {"not yet valid", true, {}, {"127.0.0.1"}, soon, later, 0, "127.0.0.1", "not yet valid"},
        {"TLS 1.0 only", true, {}, {"127.0.0.1"}, past, soon, kTls10, "127.0.0.1", "protocol"},
    };
    TestCa untrusted("Ruv Untrusted Test CA");
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        TestCa& ca = c.trusted ? testsupport::TrustedTestCa() : untrusted;
        // The third option is the port, where 0 takes a free one that origin.port() reports; the
        // fourth is the protocol limit.
        TlsOrigin origin({ca.Issue(c.dnsNames, c.ipAddresses, c.notBefore, c.notAfter), {{{kAnswer}}}, 0, c.maxProtocol});
        Fetched f = Fetch(origin.port(), c.host);
        EXPECT_FALSE(f.opened);
        EXPECT_NE(f.reason.find(c.reasonHas), std::string::npos) << f.reason;
        TlsOrigin::Connection seen = origin.Get(0);
        EXPECT_TRUE(seen.ended);
        // A client that refuses the certificate stops before its own Finished message, so the
        // server never completes the handshake. The two empty strings below show that the request
        // left neither encrypted nor in clear.
        EXPECT_FALSE(seen.handshake);
        EXPECT_EQ(seen.request, "");
        EXPECT_EQ(seen.plain, "");
    }
}

TEST(TlsSession, NamesAPlainHttpServerOnTheTlsPortAsSuch) {
    testsupport::Origin plain(testsupport::Origin::Script{{{"HTTP/1.0 400 Bad Request\r\n\r\n"}}, ""});
    Fetched f = Fetch(plain.port(), "127.0.0.1");
    EXPECT_FALSE(f.opened);
    // The client reads the server's "HTTP/" as a five-byte TLS record header, so "TT" lands in the
    // version field.
    EXPECT_EQ(f.reason, "wrong version number");
}

TEST(TlsSession, SendsARequestLargerThanTheSocketTakesAtOnce) {
    // 4 << 20 is 4,194,304 bytes against the 8192 asked for as send buffer in Fetch, so SendAll
    // must carry on after many partial writes.
    std::string request = "POST / HTTP/1.0\r\nX-Big: " + std::string(4 << 20, 'b') + "\r\n\r\n";
    TlsOrigin origin(testsupport::TrustedTestCa().Issue({}, {"127.0.0.1"}), kAnswer);
    Fetched f = Fetch(origin.port(), "127.0.0.1", request);
    ASSERT_TRUE(f.opened) << f.reason;
    EXPECT_EQ(f.answer.bytes, kAnswer);
    // Compares sizes, so a failure does not print two strings of 4 MB.
    EXPECT_EQ(origin.Get(0).request.size(), request.size());
}

TEST(TlsSession, GivesWhatCameWhenTheOriginStopsMidBody) {
    const std::string part = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly the start";
    TlsOrigin origin({testsupport::TrustedTestCa().Issue({}, {"127.0.0.1"}), {{{part}}}, 0, 0, true});
    Fetched f = Fetch(origin.port(), "127.0.0.1");
    ASSERT_TRUE(f.opened) << f.reason;
    // The body has 14 of its promised 1000 bytes, yet the read counts as ended: the session passes
    // bytes on and leaves Content-Length to its caller.
    EXPECT_EQ(f.answer.bytes, part);
    EXPECT_TRUE(f.answer.ended);
}

TEST(TlsSession, SaysWhenDecryptedBytesWaitUnseenOnTheSocket) {
    // 3000 bytes fit in one TLS record (at most 16,384), so a 10-byte read leaves 2990 decrypted
    // inside the session, where waiting on the socket cannot reveal them.
    const std::string answer(3000, 'a');
    TlsOrigin origin(testsupport::TrustedTestCa().Issue({}, {"127.0.0.1"}), answer);
    platform::Socket socket = Connect(origin.port());
    std::string reason;
    std::unique_ptr<tls::Session> session = tls::Session::Open(socket.get(), "127.0.0.1", NeverStop, &reason);
    ASSERT_TRUE(session) << reason;
    ASSERT_TRUE(session->SendAll(kRequest, NeverStop));
    char buf[10];
    tls::Session::Received got{tls::Session::Got::Again, 0};
    // A readable socket need not mean data: part of a record, or a TLS 1.3 session ticket, still
    // gives Again.
    while (got.got == tls::Session::Got::Again) {
        ASSERT_EQ(platform::WaitReadable(socket.get(), 10000), platform::Wait::Ready);
        got = session->Receive(buf, sizeof buf);
    }
    ASSERT_EQ(got.got, tls::Session::Got::Data);
    EXPECT_TRUE(session->HasPending());
    Read rest = ReadToEnd(*session);
    EXPECT_EQ(got.count + rest.bytes.size(), answer.size());
    EXPECT_FALSE(session->HasPending());
}

// A server that accepts the connection and never says a word.
struct SilentServer {
    // Must stay above `client`, whose initializer needs this port. Nothing calls accept: the
    // kernel completes the connection within the backlog of 4, so the client connects and then
    // hears nothing.
    platform::Socket listener{platform::ListenLoopback(0, 4)};
    platform::Socket client = Connect(platform::LocalPort(listener.get()));
};

// Atomic because the stopper thread sets it while the handshake polls it through StopNow.
std::atomic<bool> stopNow{false};
bool StopNow() { return stopNow.load(); }

TEST(TlsSession, HandshakeWithASilentServerEndsOnStop) {
    SilentServer server;
    // Reset before the thread starts, or a repeated run would begin already stopped.
    stopNow = false;
    std::thread stopper([] {
        std::this_thread::sleep_for(300ms);
        stopNow = true;
    });
    std::string reason;
    std::unique_ptr<tls::Session> session = tls::Session::Open(server.client.get(), "127.0.0.1", StopNow, &reason);
    stopper.join();
    EXPECT_FALSE(session);
    EXPECT_NE(reason.find("cancelled"), std::string::npos) << reason;
}

TEST(TlsSession, ASilentHandshakeEndsWhenTheSocketShutsDown) {
    SilentServer server;
    int fd = server.client.get();
    std::thread closer([fd] {
        std::this_thread::sleep_for(300ms);
        // Shuts the connection down without closing the descriptor, which `server` still owns. The
        // join below keeps the number valid for as long as this thread may use it.
        platform::ShutdownBoth(fd);
    });
    std::string reason;
    std::unique_ptr<tls::Session> session = tls::Session::Open(fd, "127.0.0.1", NeverStop, &reason);
    closer.join();
    EXPECT_FALSE(session);
    EXPECT_NE(reason.find("closed"), std::string::npos) << reason;
}

TEST(TlsSession, ManySessionsAtOnceEachGetTheirOwnAnswer) {
    constexpr int kSessions = 100;
    TlsOrigin origin(testsupport::TrustedTestCa().Issue({}, {"127.0.0.1"}), kAnswer);
    // Half of them fail on a name their certificate does not carry, so that
    // one session's failure must not colour another's reason.
    std::vector<Fetched> results(kSessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        // `i` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] { results[i] = Fetch(origin.port(), i % 2 == 0 ? "127.0.0.1" : "other.test"); });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        if (i % 2 == 0) {
            EXPECT_TRUE(results[i].opened) << results[i].reason;
            EXPECT_EQ(results[i].answer.bytes, kAnswer);
            EXPECT_TRUE(results[i].answer.ended);
        } else {
            EXPECT_FALSE(results[i].opened);
            // Compared whole, not searched, so text from another session's failure would show.
            EXPECT_EQ(results[i].reason, "hostname mismatch");
        }
    }
    // Refused sessions count too, since each made its TCP connection: 50 good and 50 refused.
    EXPECT_EQ(origin.Connections(), static_cast<std::size_t>(kSessions));
}

// Inside the private network the test host names resolve to loopback and
// ports 80 and 443 are free: an origin can be reached as a browser's URL
// names it, over TLS and plain HTTP side by side.
TEST(TlsSession, ReachesANamedOriginOnPort443) {
    RUV_REQUIRE_PRIVATE_NETWORK();
    TlsOrigin origin({testsupport::TrustedTestCa().Issue({"tls-origin.test"}, {}), {{{kAnswer}}}, 443});
    testsupport::Origin plainOrigin(testsupport::Origin::Script{{{kAnswer}}, "\r\n\r\n", false, 80});
    ASSERT_EQ(plainOrigin.port(), 80);
    const std::vector<platform::IpAddress> found = platform::ResolveHost("tls-origin.test");
    constexpr std::uint32_t kLoopback = 0x7f000001u;
    ASSERT_NE(std::find(found.begin(), found.end(), platform::IpAddress::V4(kLoopback)), found.end());

    platform::Socket socket = platform::NewTcpSocket();
    // Connects by address; the name is given only to Open, for the certificate check and the
    // server name seen below.
    ASSERT_TRUE(platform::ConnectIPv4(socket.get(), kLoopback, 443));
    std::string reason;
    std::unique_ptr<tls::Session> session = tls::Session::Open(socket.get(), "tls-origin.test", NeverStop, &reason);
    ASSERT_TRUE(session) << reason;
    ASSERT_TRUE(session->SendAll(kRequest, NeverStop));
    EXPECT_EQ(ReadToEnd(*session).bytes, kAnswer);
    session.reset();
    EXPECT_EQ(origin.Get(0).serverName, "tls-origin.test");

    // A client that speaks plain HTTP to the TLS port is recorded as such.
    platform::Socket plain = platform::NewTcpSocket();
    ASSERT_TRUE(platform::ConnectIPv4(plain.get(), kLoopback, 443));
    ASSERT_TRUE(testsupport::WriteAll(plain.get(), kRequest));
    // Index 1, because the TLS session above was this origin's connection 0.
    TlsOrigin::Connection seen = origin.Get(1);
    EXPECT_FALSE(seen.handshake);
    EXPECT_EQ(seen.plain, kRequest);
}

}  // namespace
