// The request reader and the upstream connector on loopback: a real origin
// server or upstream-proxy stand-in that the test starts records exactly what
// the proxy forwards.
#include "ruv/engine/request.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <thread>
#include <variant>

#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "testsupport/origin.h"
#include "testsupport/proxy_fixture.h"

namespace {
using testsupport::Origin;
using namespace std::string_literals;

const std::string kAnswer = "HTTP/1.0 200 OK\r\n\r\nok";
const std::string kNotFound =
    "HTTP/1.0 404 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>Not Found</B><HR>Ruv</BODY></HTML>";
const std::string kNoResponse =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>No Response</B><HR>Ruv</BODY></HTML>";
// The browser's header lines, long enough to reach the proxy in several chunks.
const std::string kHeaders = "Host: server1\r\nUser-Agent: test/1.0\r\nCookie: " + std::string(900, 'c') +
                             "\r\nAccept: */*\r\n\r\n";

// With bStatusPage 0, for as long as it lives.
class StatusPageOff {
public:
    StatusPageOff() {
        ServiceSettings off = CopyServiceSettings();
        off.statusPage = false;
        SetServiceSettings(off);
    }
    ~StatusPageOff() { SetServiceSettings(ServiceSettings{}); }
};

std::uint16_t ClosedPort() {
    platform::Socket s(platform::ListenLoopback(0, 1));
    return platform::LocalPort(s.get());
}

TEST_F(ProxyTest, ForwardsDirectInOriginFormWithTheHeader) {
    Origin origin(kAnswer);
    Reply r = Fetch("GET " + Url(origin.port(), "/a/b.html?x=1") + " HTTP/1.1\r\n" + kHeaders);
    EXPECT_EQ(r.bytes, kAnswer);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(origin.Received(), "GET /a/b.html?x=1 HTTP/1.0\r\n" + kHeaders);
}

TEST_F(ProxyTest, ForwardsUpstreamInProxyFormWithThePort) {
    Origin standIn(kAnswer);
    UseUpstreamProxy("Localhost", std::to_string(standIn.port()));
    EXPECT_EQ(Fetch("GET http://server1/a/b.html?x=1 HTTP/1.1\r\n" + kHeaders).bytes, kAnswer);
    EXPECT_EQ(Fetch("HEAD http://server1:8080 HTTP/1.0\r\n\r\n").bytes, kAnswer);
    EXPECT_EQ(standIn.Received(0), "GET http://server1:80/a/b.html?x=1 HTTP/1.0\r\n" + kHeaders);
    EXPECT_EQ(standIn.Received(1), "HEAD http://server1:8080/ HTTP/1.0\r\n\r\n");
}

TEST_F(ProxyTest, ReachesByNameByAddressAndPortLeadingDigits) {
    Origin origin(kAnswer);
    const std::string port = std::to_string(origin.port());
    const std::string hosts[] = {"Localhost:" + port, "127.0.0.1:" + port, "127.1:" + port};
    for (const std::string& host : hosts)
        EXPECT_EQ(Fetch("HEAD http://" + host + "/ HTTP/1.0\r\n\r\n").bytes, kAnswer) << host;
    for (std::size_t i = 0; i < std::size(hosts); ++i) EXPECT_EQ(origin.Received(i), "HEAD / HTTP/1.0\r\n\r\n");
}

TEST_F(ProxyTest, ReadsALineWithoutPathOrVersionAsOneForTheRoot) {
    Origin origin(Origin::Script{{{kAnswer}}, "", false});
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    EXPECT_EQ(Fetch("GET http://" + host + " HTTP/1.0\r\n\r\n").bytes, kAnswer);
    EXPECT_EQ(Fetch("GET http://" + host + "/x?y\r\n").bytes, kAnswer);
    EXPECT_EQ(Fetch("POST http://" + host + "\n").bytes, kAnswer);
    EXPECT_EQ(origin.Received(0), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(origin.Received(1), "GET /x?y HTTP/1.0\r\n");
    EXPECT_EQ(origin.Received(2), "POST / HTTP/1.0\r\n");
}

TEST_F(ProxyTest, AssemblesALineArrivingInPiecesAfterSilence) {
    Origin origin(kAnswer);
    platform::Socket browser(testsupport::ConnectLoopback(proxyPort));
    ASSERT_TRUE(testsupport::WriteAll(browser.get(), "GET " + Url(origin.port(), "/sp")));
    // Longer than the reader's one-second wait, so it has to wait again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(testsupport::WriteAll(browser.get(), "lit HTTP/1.0\r\nX: y\r\n\r\n"));
    EXPECT_EQ(testsupport::ReadAll(browser.get()), kAnswer);
    EXPECT_EQ(origin.Received(), "GET /split HTTP/1.0\r\nX: y\r\n\r\n");
}

TEST_F(ProxyTest, Takes2048ByteLinesClosesOnOneWithoutEnd) {
    Origin origin(kAnswer);
    std::string head = "GET " + Url(origin.port(), "/");
    std::string pad(2048 - head.size() - std::string(" HTTP/1.0\r\n").size(), 'p');
    std::string line = head + pad + " HTTP/1.0\r\n";
    ASSERT_EQ(line.size(), 2048u);
    EXPECT_EQ(Fetch(line + "\r\n").bytes, kAnswer);
    EXPECT_EQ(origin.Received(), "GET /" + pad + " HTTP/1.0\r\n\r\n");

    Reply tooLong = Fetch(std::string(line.data(), 2046) + "pp");
    EXPECT_EQ(tooLong.bytes, "");
    EXPECT_TRUE(tooLong.closed);
    EXPECT_EQ(origin.Connections(), 1u);
}

// With https:// origins off, Ruv is as it always was.
TEST_F(ProxyTest, ClosesWithoutAWordOnRefusedLines) {
    SetHttpsOrigins(false);
    StatusPageOff statusPageOff;  // "GET / ..." is a visit to Ruv itself
    Origin origin(kAnswer);
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    const std::string refused[] = {
        "CONNECT " + host + " HTTP/1.0\r\n\r\n",
        "PUT http://" + host + "/ HTTP/1.0\r\n\r\n",
        "OPTIONS http://" + host + "/ HTTP/1.0\r\n\r\n",
        "get http://" + host + "/ HTTP/1.0\r\n\r\n",
        "GET https://" + host + "/ HTTP/1.0\r\n\r\n",
        "GET / HTTP/1.0\r\n\r\n"s,
        "GET http://:80/ HTTP/1.0\r\n\r\n",
        "GET http://127.0.0.1:/ HTTP/1.0\r\n\r\n",
        "GET http://" + std::string(256, 'h') + "/ HTTP/1.0\r\n\r\n",
        "GET http://127.0.0.1:0000000" + std::to_string(origin.port()) + "/ HTTP/1.0\r\n\r\n",
    };
    for (const std::string& line : refused) {
        Reply r = Fetch(line);
        EXPECT_EQ(r.bytes, "") << line;
        EXPECT_TRUE(r.closed) << line;
    }
    EXPECT_EQ(origin.Connections(), 0u);
    SetHttpsOrigins(true);
}

// With them on (the default), a tunnel request hears why it gets none.
TEST_F(ProxyTest, AnswersConnectWithAPageClosesOnOtherLines) {
    StatusPageOff statusPageOff;
    Origin origin(kAnswer);
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    Reply connect = Fetch("CONNECT " + host + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_TRUE(connect.bytes.starts_with("HTTP/1.0 501 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY>"))
        << connect.bytes;
    EXPECT_NE(connect.bytes.find("http://"), std::string::npos);
    EXPECT_TRUE(connect.closed);
    for (const std::string& line : {"PUT http://" + host + "/ HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n\r\n"s,
                                    "get https://" + host + "/ HTTP/1.0\r\n\r\n"}) {
        Reply r = Fetch(line);
        EXPECT_EQ(r.bytes, "") << line;
        EXPECT_TRUE(r.closed) << line;
    }
    EXPECT_EQ(origin.Connections(), 0u);
}

TEST_F(ProxyTest, AnswersUnreachableHostsWithErrorPages) {
    Origin origin(kAnswer);
    const std::pair<std::string, std::string> cases[] = {
        {"nosuchhost.invalid", kNotFound},
        {"127.0.0.1:" + std::to_string(ClosedPort()), kNoResponse},
        {"3server", kNoResponse},
        {"127.0.0.1:0", kNoResponse},
        // 65536 more than the origin's port would wrap around to it.
        {"127.0.0.1:" + std::to_string(origin.port() + 65536), kNoResponse},
    };
    for (const auto& [host, page] : cases) {
        Reply r = Fetch("GET http://" + host + "/ HTTP/1.0\r\n\r\n");
        EXPECT_EQ(r.bytes, page) << host;
        EXPECT_TRUE(r.closed) << host;
    }
    EXPECT_EQ(origin.Connections(), 0u);
}

// A request that is not what it seems gets the 400 page, and nothing of it
// reaches the origin: neither a connection nor a byte.
TEST_F(ProxyTest, AnswersDeceptiveRequestsWith400ForwardsNone) {
    Origin origin(kAnswer);
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    const std::string bad[] = {
        "GET http://foo@" + host + "/ HTTP/1.0\r\n\r\n",
        "GET http://user:pw@" + host + "/ HTTP/1.0\r\n\r\n",
        "GET http://" + host + "abc/ HTTP/1.0\r\n\r\n",
        "GET http://127.0.0.1:abc/ HTTP/1.0\r\n\r\n",
        "GET http://a..b/ HTTP/1.0\r\n\r\n",
        "GET http://" + host + "/a\rb HTTP/1.0\r\n\r\n",
        "GET http://Localhost:" + std::to_string(origin.port()) + "/\0 HTTP/1.0\r\n\r\n"s,
        "GET http://" + host + "/ HTTP/1.0\r\nHost: h\rX-Injected: 1\r\n\r\n",
        "GET http://" + host + "/ HTTP/1.0\r\nX-Nul: a\0b\r\n\r\n"s,
        "GET http://" + host + "/ HTTP/1.0\r\nX: a\r\n folded\r\n\r\n",
        "POST http://" + host + "/ HTTP/1.0\r\nContent-Length: 3\r\nContent-Length: 30\r\n\r\nabc",
        "POST http://" + host + "/ HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    };
    for (const std::string& request : bad) {
        Reply r = Fetch(request);
        EXPECT_TRUE(r.bytes.starts_with("HTTP/1.0 400 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>Bad Request</B>"))
            << request << " -> " << r.bytes;
        EXPECT_TRUE(r.bytes.ends_with("<HR>Ruv</BODY></HTML>")) << request;
        EXPECT_TRUE(r.closed) << request;
    }
    EXPECT_EQ(origin.Connections(), 0u);
}

// One request per connection: what follows its body, a second request
// above all, goes nowhere; the body itself goes whole, however it arrives.
TEST_F(ProxyTest, ForwardsTheBodyAndNothingPastIt) {
    const std::string second = "GET http://other.example/ HTTP/1.0\r\nCookie: sid=1\r\n\r\n";
    struct Case {
        std::string head;  // line and header, sent with the body and a second request in one write
        std::string body;
        std::string forwarded;
    };
    const Case cases[] = {
        {"POST %s HTTP/1.0\r\nContent-Length: 5\r\n\r\n", "hello", "POST /f HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello"},
        {"GET %s HTTP/1.0\r\nHost: h\r\n\r\n", "", "GET /f HTTP/1.0\r\nHost: h\r\n\r\n"},
        {"POST %s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "5\r\nhello\r\n0\r\n\r\n",
         "POST /f HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // The origin answers only a while after the request's last byte, so
        // anything Ruv forwarded past it would have arrived.
        Origin origin(Origin::Script{{{kAnswer, std::chrono::milliseconds(300)}}, c.forwarded.substr(c.forwarded.size() - 4)});
        std::string head = c.head;
        head.replace(head.find("%s"), 2, Url(origin.port(), "/f"));
        EXPECT_EQ(Fetch(head + c.body + second).bytes, kAnswer) << head;
        EXPECT_EQ(origin.Received(0), c.forwarded) << head;
    }
}

// A URL that names Ruv's own listener is never connected (it would take the
// request again, without end): it is answered as a visit to Ruv itself.
TEST_F(ProxyTest, AnswersItsOwnListenersUrlAsAVisit) {
    const std::string self = "127.0.0.1:" + std::to_string(proxyPort);
    const std::string status = Fetch("GET http://" + self + "/ HTTP/1.1\r\nHost: " + self + "\r\n\r\n").bytes;
    EXPECT_TRUE(status.starts_with("HTTP/1.0 200 OK\r\nContent-Type: text/html")) << status;
    EXPECT_NE(status.find("Ruv Ver.0.8"), std::string::npos) << status;
    const std::string pac = Fetch("GET http://" + self + "/proxy.pac HTTP/1.0\r\n\r\n").bytes;
    EXPECT_NE(pac.find("PROXY " + self), std::string::npos) << pac;
    // What a visit would not be answered with still gets "No Response".
    EXPECT_EQ(Fetch("POST http://" + self + "/ HTTP/1.0\r\nContent-Length: 0\r\n\r\n").bytes, kNoResponse);
    StatusPageOff off;
    EXPECT_EQ(Fetch("GET http://0.0.0.0:" + std::to_string(proxyPort) + "/ HTTP/1.0\r\n\r\n").bytes, kNoResponse);
    EXPECT_EQ(OpenConnections(), 0);
}

TEST_F(ProxyTest, RefusesAnUpstreamThatIsRuvItselfOrMissing) {
    UseUpstreamProxy("127.0.0.1", std::to_string(proxyPort));
    EXPECT_EQ(Fetch("GET http://server1/ HTTP/1.0\r\n\r\n").bytes, kNoResponse);
    UseUpstreamProxy("127.0.0.1", "99999999");
    EXPECT_EQ(Fetch("GET http://server1/ HTTP/1.0\r\n\r\n").bytes, kNoResponse);

    UseUpstreamProxy("", "8080");
    Reply r = Fetch("GET http://server1/ HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.bytes, "");
    EXPECT_TRUE(r.closed);
}

TEST_F(ProxyTest, RelaysAPostBodyUnchanged) {
    const std::string body = std::string(1500, 'b') + "END";
    Origin origin(Origin::Script{{{kAnswer}}, "END", false});
    const std::string request = "POST " + Url(origin.port(), "/form") + " HTTP/1.0\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(Fetch(request).bytes, kAnswer);
    EXPECT_EQ(origin.Received(), "POST /form HTTP/1.0\r\nContent-Length: 1503\r\n\r\n" + body);
}

// ReadRoutedRequest on its own: localhost requests leave their path and make no
// upstream connection, whatever the proxy setting says.
struct LocalCase {
    std::string line;
    std::u16string localPath;
};

TEST_F(ProxyTest, LeavesTheLocalhostPathForTheFileServer) {
    Origin standIn(kAnswer);
    UseUpstreamProxy("127.0.0.1", std::to_string(standIn.port()));
    const LocalCase cases[] = {
        {"GET http://localhost/docs/ HTTP/1.0\r\n\r\n", u"/docs/"},
        {"GET http://localhost:8000/docs/ HTTP/1.0\r\n\r\n", u"/docs/"},
        {"HEAD http://localhost/d\xC3\xA9j\xC3\xA0/ HTTP/1.0\r\n\r\n", u"/d\u00E9j\u00E0/"},
        {"GET http://localhost/" + std::string(258, 'p') + " HTTP/1.0\r\n\r\n", u"/" + std::u16string(258, u'p')},
        // No room for it: refused whole.
        {"GET http://localhost/" + std::string(259, 'p') + " HTTP/1.0\r\n\r\n", u""},
    };
    for (const LocalCase& c : cases) {
        testsupport::TcpPair pair = testsupport::MakeTcpPair();
        ASSERT_TRUE(testsupport::WriteAll(pair.client.get(), c.line));
        RoutedRequest routed =
            ReadRoutedRequest(pair.server.get(), ClientPeer::Of(pair.server.get()), RequestDeadline::FromNow());
        EXPECT_FALSE(std::holds_alternative<ProxiedRequest>(routed));
        const LocalFile* file = std::get_if<LocalFile>(&routed);
        EXPECT_EQ(file != nullptr ? file->path : u"", c.localPath);
        ::shutdown(pair.client.get(), SHUT_WR);  // both ends then close without waiting
    }
    EXPECT_EQ(standIn.Connections(), 0u);
}

}  // namespace
