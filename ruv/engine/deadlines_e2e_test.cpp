// The real ruv against browsers and origins that would hold a connection
// or smuggle a request: every wait has a deadline and a page to show for
// it, and one connection carries one request, nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/socket.h"
#include "testsupport/origin.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using testsupport::Origin;
using namespace std::chrono_literals;

const std::string kPage = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nok";

std::string Url(std::uint16_t port, const std::string& path = "/") {
    std::string url = "http://127.0.0.1:";
    url += std::to_string(port);
    return url + path;
}

class Deadlines : public ::testing::Test {
protected:
    void StartRuv(const std::string& more = "") {
        ruv_.Start("\"tLangPack\"=\"ruvjpn.dll\"\n\"iSendPauseMs\"=dword:00000000\n"
                   "\"iRequestTimeoutS\"=dword:00000002\n\"iOriginTimeoutS\"=dword:00000002\n" +
                   more);
    }
    // A browser of its own on ruv's port.
    platform::Socket Browser() {
        platform::Socket s(testsupport::ConnectLoopback(ruv_.port()));
        EXPECT_TRUE(s.valid());
        return s;
    }

    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

// A browser that sends its line and then a header byte every half second
// is cut at iRequestTimeoutS with the 408 page; the origin hears nothing.
TEST_F(Deadlines, ATricklingHeaderIsCutAtTheDeadlineUnsent) {
    Origin origin(kPage);
    StartRuv();
    platform::Socket browser = Browser();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::WriteAll(browser.get(), "GET " + Url(origin.port()) + " HTTP/1.0\r\n"));
    // One header byte every half second, until ruv answers.
    std::string answer;
    for (int i = 0; i < 20 && answer.empty(); ++i) {
        if (!testsupport::WriteAll(browser.get(), "X")) break;
        answer = testsupport::ReadAll(browser.get(), 500);
    }
    answer += testsupport::ReadAll(browser.get(), 5000);
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 408 Error\r\nContent-Type: text/html\r\n\r\n")) << answer;
    EXPECT_NE(answer.find("iRequestTimeoutS"), std::string::npos) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_EQ(origin.Connections(), 0u);
}

// The request's time runs from the connect, not from its first byte: a
// browser silent past iRequestTimeoutS finds a whole request too late.
TEST_F(Deadlines, ARequestAfterTheDeadlineIsNotServed) {
    Origin origin(kPage);
    StartRuv();
    platform::Socket browser = Browser();
    std::this_thread::sleep_for(2500ms);
    testsupport::WriteAll(browser.get(), "GET " + Url(origin.port()) + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(testsupport::ReadAll(browser.get(), 5000), "");
    EXPECT_EQ(origin.Connections(), 0u);
}

TEST_F(Deadlines, OverlongHeadersGet431OrFromTheOrigin502) {
    Origin origin(kPage);
    StartRuv();
    std::string huge = "GET " + Url(origin.port()) + " HTTP/1.0\r\n";
    for (int i = 0; i < 70; ++i) huge += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'x') + "\r\n";
    const std::string tooLarge = ruv_.Exchange(huge + "\r\n");
    EXPECT_TRUE(tooLarge.starts_with("HTTP/1.0 431 Error\r\n")) << tooLarge.substr(0, 200);
    EXPECT_EQ(origin.Connections(), 0u);

    // An origin whose header never ends: the browser gets a 502 page, not
    // the header, and ruv stops reading.
    std::string endless = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 200; ++i) endless += "X-Endless: " + std::string(1000, 'e') + "\r\n";
    Origin flooding(endless);
    const std::string answer = ruv_.Get(flooding.port(), "/");
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 502 Error\r\nContent-Type: text/html\r\n\r\n")) << answer.substr(0, 200);
    EXPECT_EQ(answer.find("X-Endless"), std::string::npos);
}

// An origin that accepts and never answers: the 504 page after
// iOriginTimeoutS, not an empty close after iIdleTimeoutS.
TEST_F(Deadlines, ASilentOriginGets504AfterTheFirstByteTimeout) {
    Origin silent(Origin::Script{{{kPage, 6s}}});
    StartRuv();
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = ruv_.Get(silent.port(), "/");
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 504 Error\r\nContent-Type: text/html\r\n\r\n")) << answer;
    EXPECT_NE(answer.find("iOriginTimeoutS"), std::string::npos) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // An origin that answers, however slowly after its first byte, is not cut.
    Origin slow(Origin::Script{{{"HTTP/1.0 200 OK\r\n", 0ms}, {"\r\nlate", 3s}}});
    EXPECT_EQ(ruv_.Get(slow.port(), "/"), "HTTP/1.0 200 OK\r\n\r\nlate");
}

// Two requests in one write (pipelining, as old Opera and handhelds do):
// the second never reaches any origin, and the first goes without the
// lines that speak of the browser's connection alone.
TEST_F(Deadlines, OneRequestPerConnectionAndNoConnectionLines) {
    Origin first(Origin::Script{{{kPage, 300ms}}});
    Origin second(kPage);
    StartRuv();
    const std::string pipelined = "GET " + Url(first.port(), "/a") +
                                  " HTTP/1.1\r\nHost: a\r\nConnection: keep-alive, X-Hop\r\nProxy-Connection: "
                                  "keep-alive\r\nKeep-Alive: 300\r\nX-Hop: 1\r\nCookie: c=1\r\n\r\n"
                                  "GET " + Url(second.port(), "/b") + " HTTP/1.1\r\nHost: b\r\nCookie: c=1\r\n\r\n";
    EXPECT_EQ(ruv_.Exchange(pipelined), kPage);
    EXPECT_EQ(first.Received(0), "GET /a HTTP/1.0\r\nHost: a\r\nCookie: c=1\r\n\r\n");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(second.Connections(), 0u);
}

}  // namespace
