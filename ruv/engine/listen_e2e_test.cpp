// The real ruv's listeners, connection limit and timeouts, each test in a
// network of its own (loopback, ::1, and addresses the test adds there).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "ruv/texts/fixed_texts.h"
#include "testsupport/origin.h"
#include "testsupport/private_network.h"
#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using namespace std::chrono_literals;

// A connection to address:port (IPv4 or IPv6 text); -1 when refused.
int ConnectTo(const std::string& address, std::uint16_t port) {
    sockaddr_storage ss{};
    socklen_t size = 0;
    if (address.find(':') != std::string::npos) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(ss);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        if (::inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr) != 1) return -1;
        size = sizeof in6;
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(ss);
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        if (::inet_pton(AF_INET, address.c_str(), &in.sin_addr) != 1) return -1;
        size = sizeof in;
    }
    int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Dword(const char* name, unsigned value) {
    char line[64];
    std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, value);
    return line;
}

std::string ListenAddress(const std::string& list) { return "\"szListenAddress\"=\"" + list + "\"\n"; }

// A request Ruv answers with its own page at once: nothing listens on port 1.
const std::string kToClosedPort = "GET http://127.0.0.1:1/ HTTP/1.0\r\n\r\n";

class Listening : public ::testing::Test {
protected:
    void SetUp() override { RUV_REQUIRE_PRIVATE_NETWORK(); }
    void TearDown() override { ruv_.Stop(); }

    // What Ruv answers a request sent to it at address, or "refused".
    std::string AskAt(const std::string& address, const std::string& request = kToClosedPort) {
        platform::Socket browser(ConnectTo(address, ruv_.port()));
        if (!browser.valid()) return "refused";
        if (!testsupport::WriteAll(browser.get(), request)) return "unwritable";
        return testsupport::ReadAll(browser.get());
    }

    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

// Ruv's answer to the request to a port where nothing listens.
const std::string kNoResponse(pages::kNoResponse);

TEST_F(Listening, ByDefaultOnlyTheLoopbackAddressIsListenedOn) {
    ASSERT_EQ(0, std::system("ip addr add 10.99.0.1/32 dev lo"));
    ruv_.Start();
    EXPECT_EQ(AskAt("127.0.0.1"), kNoResponse);
    EXPECT_EQ(AskAt("10.99.0.1"), "refused") << "another address of this host";
    EXPECT_EQ(AskAt("::1"), "refused");
}

TEST_F(Listening, EveryListedAddressIsServedAndInTheReadyLine) {
    ruv_.Start(ListenAddress(" 127.0.0.1 ,, ::1 "));
    const std::string port = std::to_string(ruv_.port());
    EXPECT_NE(ruv_.Stderr().find("listening on 127.0.0.1:" + port + " and [::1]:" + port + ", language pack"),
              std::string::npos)
        << ruv_.Stderr();
    EXPECT_EQ(AskAt("127.0.0.1"), kNoResponse);
    EXPECT_EQ(AskAt("::1"), kNoResponse);
}

// Entries that are no address are reported and left out; with none left,
// Ruv listens where it always did and nowhere wider.
TEST_F(Listening, EntriesThatAreNoAddressAreReportedAndLeftOut) {
    ASSERT_EQ(0, std::system("ip addr add 10.99.0.1/32 dev lo"));
    struct Case {
        std::string list;
        std::vector<std::string> reported;
        std::vector<std::string> served;
        std::vector<std::string> refused;
    };
    const std::vector<Case> cases = {
        {"::1, host.example, 127.0.0.1:80", {"\"host.example\"", "\"127.0.0.1:80\""}, {"::1"}, {"127.0.0.1"}},
        {"0.0.0.1.2, ::g", {"\"0.0.0.1.2\"", "\"::g\"", "no address left; 127.0.0.1 used"}, {"127.0.0.1"},
         {"10.99.0.1", "::1"}},
        {"10.99.0.1", {}, {"10.99.0.1"}, {"127.0.0.1"}},
        {"127.0.0.1;::1",
         {"\"127.0.0.1;::1\" is not an IPv4 or IPv6 address; left out (separate addresses with commas: "
          "\"127.0.0.1, ::1\")\n"},
         {"127.0.0.1"},
         {"10.99.0.1", "::1"}},
    };
    // A browser that reaches 10.99.0.1 comes from it: not loopback, so let in by name.
    const std::string allowed = "\"szAllowedClients\"=\"10.99.0.1\"\n";
    for (const Case& c : cases) {
        ruv_.Start(ListenAddress(c.list) + allowed);
        const std::string said = ruv_.Stderr();
        for (const std::string& text : c.reported)
            EXPECT_NE(said.find("ruv: szListenAddress: " + text), std::string::npos) << c.list << "\n" << said;
        if (c.reported.empty()) {
            EXPECT_EQ(said.find("ruv: "), std::string::npos) << said;
        }
        // Served: Ruv answers (from 10.99.0.1, a browser that is not on
        // loopback, that answer refuses the loopback destination).
        for (const std::string& address : c.served)
            EXPECT_TRUE(AskAt(address).starts_with("HTTP/1.0 ")) << c.list << " " << address;
        for (const std::string& address : c.refused) EXPECT_EQ(AskAt(address), "refused") << c.list << " " << address;
        ruv_.Stop();
    }
}

// A wildcard listener is reached at every address of the host: a request
// for any of them on Ruv's port is Ruv itself and must not loop.
TEST_F(Listening, TheWildcardServesEverywhereAndAnswersItself) {
    ASSERT_EQ(0, std::system("ip addr add 10.99.0.1/32 dev lo"));
    ruv_.Start(ListenAddress("0.0.0.0") + "\"szAllowedClients\"=\"10.99.0.1\"\n");
    EXPECT_EQ(AskAt("127.0.0.1"), kNoResponse);
    EXPECT_TRUE(AskAt("10.99.0.1").starts_with("HTTP/1.0 403 Error\r\n"));
    EXPECT_EQ(AskAt("::1"), "refused") << "0.0.0.0 is IPv4 alone";
    const std::string port = std::to_string(ruv_.port());
    // Ruv's own pages, never a connection to itself.
    for (const std::string host : {"10.99.0.1", "127.0.0.1", "0.0.0.0"}) {
        const std::string answer = AskAt("127.0.0.1", "GET http://" + host + ":" + port + "/ HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 OK\r\n")) << host << "\n" << answer.substr(0, 200);
        EXPECT_NE(answer.find("<TITLE>Ruv Ver.0.8</TITLE>"), std::string::npos) << host;
    }
}

TEST_F(Listening, AnAddressInUseIsReportedAndTheOthersServe) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    platform::IpAddress v6Loopback = *platform::ParseIpAddress("::1");
    std::string why;
    platform::Socket squatter(platform::ListenOn(v6Loopback, port, 1, &why));
    ASSERT_TRUE(squatter.valid()) << why;
    ruv_.Start(ListenAddress("127.0.0.1,::1"), port);
    EXPECT_NE(ruv_.Stderr().find("ruv: szListenAddress: cannot listen on [::1]:" + std::to_string(port) +
                                 ": Address already in use\n"),
              std::string::npos)
        << ruv_.Stderr();
    EXPECT_EQ(AskAt("127.0.0.1"), kNoResponse);
}

// A second Ruv on a LAN address the first serves nobody at (this machine's
// own address is no loopback client) still learns that it is Ruv there:
// from the Forbidden page, which is Ruv's own too.
TEST_F(Listening, ASecondCopyKnowsTheFirstWhereItIsForbidden) {
    ASSERT_EQ(0, std::system("ip addr add 10.99.0.1/32 dev lo"));
    ruv_.Start(ListenAddress("10.99.0.1"));
    ASSERT_TRUE(AskAt("10.99.0.1").starts_with("HTTP/1.0 403 Error\r\n"));
    const testsupport::RunResult second =
        testsupport::RunProgram({"sh", "-c", RUV_BIN_DIR "/ruv --console 2>&1"});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("\nAnother Ruv already serves 10.99.0.1:" + std::to_string(ruv_.port()) + " "),
              std::string::npos)
        << second.output;
}

// Every connect of a burst far beyond the connection limit's default is
// answered: the queue holds them, and each wake-up takes all that wait.
// Ruv starts with a login's usual descriptor limit and raises it itself.
TEST_F(Listening, ABurstOfConnectsIsAnsweredWithoutAReset) {
    constexpr int kBurst = 2000;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 2 * kBurst + 100) GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
    const rlimit usual{std::min<rlim_t>(1024, limit.rlim_max), limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    ruv_.Start(Dword("iMaxConnections", 65535) + Dword("iSendPauseMs", 0));
    const rlimit raised{limit.rlim_max, limit.rlim_max};  // the test's own browsers
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    std::vector<platform::Socket> browsers;
    browsers.reserve(kBurst);
    int refused = 0;
    for (int i = 0; i < kBurst; ++i) {
        platform::Socket browser(ConnectTo("127.0.0.1", ruv_.port()));
        if (!browser.valid() || !testsupport::WriteAll(browser.get(), kToClosedPort)) {
            ++refused;
            continue;
        }
        browsers.push_back(std::move(browser));
    }
    int answered = 0;
    for (platform::Socket& browser : browsers) answered += testsupport::ReadAll(browser.get()) == kNoResponse ? 1 : 0;
    std::printf("burst: %d connects, %d answered, %d refused or reset\n", kBurst, answered, kBurst - answered);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(answered, kBurst);
}

// Beyond iMaxConnections a browser waits in the queue and gets the 503 page
// after 10 s; once the connections served end, the next one is served again.
TEST_F(Listening, ABrowserBeyondTheLimitGetsTheBusyPage) {
    // An origin serves one connection at a time: one silent origin each.
    std::vector<std::unique_ptr<testsupport::Origin>> silent;
    ruv_.Start(Dword("iMaxConnections", 3));
    std::vector<platform::Socket> held;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<testsupport::Origin>(testsupport::Origin::Script{{}, "", true}));
        held.emplace_back(ConnectTo("127.0.0.1", ruv_.port()));
        ASSERT_TRUE(testsupport::WriteAll(
            held.back().get(), "GET http://127.0.0.1:" + std::to_string(silent.back()->port()) + "/ HTTP/1.0\r\n\r\n"));
        ASSERT_TRUE(silent.back()->WaitFor(0, "GET / HTTP/1.0\r\n\r\n")) << "connection " << i << " is served";
    }
    const std::string busy = pages::TooManyConnections(3);
    EXPECT_NE(busy.find("<B>Too Many Connections</B>"), std::string::npos);
    EXPECT_NE(busy.find("3 connections at once (iMaxConnections)"), std::string::npos);
    // Two at once: the second is not left behind the first's wait.
    std::vector<platform::Socket> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.emplace_back(ConnectTo("127.0.0.1", ruv_.port()));
        ASSERT_TRUE(testsupport::WriteAll(waiting.back().get(), kToClosedPort));
    }
    EXPECT_EQ(platform::WaitReadable(waiting[0].get(), 2000), platform::Wait::Timeout) << "it waits its turn first";
    EXPECT_EQ(testsupport::ReadAll(waiting[0].get(), 15000), busy);
    EXPECT_EQ(testsupport::ReadAll(waiting[1].get(), 5000), busy) << "the listener goes on accepting";

    held.clear();
    // The served connections end on their own threads; the next browser
    // after them is served.
    std::string answer;
    for (int tries = 0; tries < 100; ++tries) {
        answer = AskAt("127.0.0.1");
        if (answer != busy) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(answer, kNoResponse);
}

TEST_F(Listening, NoRequestLineIsClosedAfterTheRequestTimeout) {
    ruv_.Start(Dword("iRequestTimeoutS", 1));
    platform::Socket browser(ConnectTo("127.0.0.1", ruv_.port()));
    ASSERT_TRUE(testsupport::WriteAll(browser.get(), "GET http://127.0.0.1:1/ HT"));
    EXPECT_EQ(testsupport::ReadAll(browser.get(), 10000), "");
    EXPECT_TRUE(testsupport::PeerClosed(browser.get(), 0)) << "closed, not idle";
}

// A relay where neither side sends ends after iIdleTimeoutS, and what was
// owed to the browser (the held header, the converted text) reaches it.
TEST_F(Listening, ASilentRelayEndsAfterTheIdleTimeout) {
    testsupport::Origin stalled(testsupport::Origin::Script{
        {{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<P>start"}}, "\r\n\r\n", true});
    ruv_.Start(Dword("iIdleTimeoutS", 1) + "\"tLangPack\"=\"ruvjpn.dll\"\n");
    platform::Socket browser(ConnectTo("127.0.0.1", ruv_.port()));
    ASSERT_TRUE(testsupport::WriteAll(
        browser.get(), "GET http://127.0.0.1:" + std::to_string(stalled.port()) + "/ HTTP/1.0\r\n\r\n"));
    const std::string answer = testsupport::ReadAll(browser.get(), 10000);
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("<P>start"), std::string::npos) << answer;
    EXPECT_TRUE(testsupport::PeerClosed(browser.get(), 0)) << "closed, not idle";
}

}  // namespace
