// The real ruv at its connection limit, each test in a network of its own:
// a burst waits in the queue instead of being dropped, idle connects give way
// to a browser, a browser that stops reading lets go of its connection, and a
// listener without descriptors left does not spin.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "ruv/texts/fixed_texts.h"
#include "testsupport/private_network.h"
#include "testsupport/program.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Dword(const char* name, unsigned value) {
    char line[64];
    std::snprintf(line, sizeof line, "\"%s\"=dword:%08x\n", name, value);
    return line;
}

// A request Ruv answers with its own page at once: nothing listens on port 1.
const std::string kToClosedPort = "GET http://127.0.0.1:1/ HTTP/1.0\r\n\r\n";
const std::string kNoResponse(pages::kNoResponse);

// One field of /proc/PID/status ("Threads"), or -1.
long StatusField(int pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    return -1;
}

// The CPU time (user and system) the process has used so far.
std::chrono::milliseconds CpuTime(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which ends with the last ')'.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    const long ticks = std::stol(fields.at(11)) + std::stol(fields.at(12));  // utime, stime
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// Waits until `ready` holds or `limit` passes; true when it held.
template <typename Ready>
bool WaitUntil(Ready ready, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// An origin that answers every connection at once, each on its own thread,
// with a body that never ends; it counts the connections Ruv has let go of.
class EndlessOrigin {
public:
    EndlessOrigin() : listener_(testsupport::ListenAt("127.0.0.1", 0, 64)) {
        port_ = platform::LocalPort(listener_.get());
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~EndlessOrigin() {
        platform::ShutdownBoth(listener_.get());
        acceptor_.join();
        for (std::thread& t : served_) t.join();
    }
    std::uint16_t port() const { return port_; }
    int ended() const { return ended_.load(); }

private:
    void Accept() {
        for (;;) {
            int fd = ::accept(listener_.get(), nullptr, nullptr);
            if (fd < 0) return;
            served_.emplace_back([this, fd] { Answer(platform::Socket(fd)); });
        }
    }
    void Answer(platform::Socket connection) {
        // The request's header first, as an origin reads it.
        std::string got;
        char c = 0;
        while (got.find("\r\n\r\n") == std::string::npos && ::recv(connection.get(), &c, 1, 0) == 1) got += c;
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
        const std::string block(64 * 1024, 'x');
        bool going = testsupport::WriteAll(connection.get(), head);
        while (going) going = ::send(connection.get(), block.data(), block.size(), MSG_NOSIGNAL) > 0;
        ++ended_;
    }

    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> served_;  // only the acceptor adds, before the join
    std::atomic<int> ended_{0};
};

class AtTheLimit : public ::testing::Test {
protected:
    void SetUp() override { RUV_REQUIRE_PRIVATE_NETWORK(); }
    void TearDown() override { ruv_.Stop(); }

    platform::Socket Connect() { return platform::Socket(testsupport::ConnectLoopback(ruv_.port())); }

    // True once ruv runs exactly `count` threads (one per open connection
    // beyond those it always has), within 10 s.
    bool ThreadsAre(long count) {
        return WaitUntil([&] { return StatusField(ruv_.pid(), "Threads") == count; });
    }

    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

// Far more browsers than connections, all at once: each gets its page or,
// after waiting its turn in vain, the 503 page; none is closed unanswered.
TEST_F(AtTheLimit, EveryBrowserOfABurstGetsAnAnswer) {
    constexpr int kBurst = 600;
    constexpr int kLimit = 8;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < kBurst + 200) GTEST_SKIP() << "the hard descriptor limit is " << limit.rlim_max;
    const rlimit raised{limit.rlim_max, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    ruv_.Start(Dword("iMaxConnections", kLimit));
    std::vector<platform::Socket> browsers;
    for (int i = 0; i < kBurst; ++i) {
        browsers.push_back(Connect());
        ASSERT_TRUE(browsers.back().valid());
        ASSERT_TRUE(testsupport::WriteAll(browsers.back().get(), kToClosedPort));
    }
    // Read one after another: a served connection lasts until its browser
    // has read its page, so the tail of the queue waits past 10 s.
    const std::string busy = pages::TooManyConnections(kLimit);
    int served = 0, turnedAway = 0, other = 0;
    for (platform::Socket& browser : browsers) {
        const std::string answer = testsupport::ReadAll(browser.get(), 15000);
        if (answer == kNoResponse) ++served;
        else if (answer == busy) ++turnedAway;
        else ++other;
        browser.reset();
    }
    std::printf("burst of %d at %d connections: %d served, %d turned away, %d other\n", kBurst, kLimit, served,
                turnedAway, other);
    EXPECT_EQ(other, 0) << "closed without an answer";
    EXPECT_GT(served, kLimit) << "the queue waits for connections to end";
}

// A browser that stops reading an endless download lets go of its
// connection, its thread and the origin's connection after iIdleTimeoutS.
TEST_F(AtTheLimit, ABrowserThatStopsReadingIsLetGo) {
    constexpr int kLimit = 4;
    constexpr int kIdleS = 2;
    EndlessOrigin origin;
    ruv_.Start(Dword("iMaxConnections", kLimit) + Dword("iIdleTimeoutS", kIdleS) + Dword("iSendPauseMs", 0));
    const long idleThreads = StatusField(ruv_.pid(), "Threads");
    std::vector<platform::Socket> stalled;
    const std::string request = "GET http://127.0.0.1:" + std::to_string(origin.port()) + "/big HTTP/1.0\r\n\r\n";
    for (int i = 0; i < kLimit; ++i) {
        stalled.push_back(Connect());
        ASSERT_TRUE(testsupport::WriteAll(stalled.back().get(), request));
    }
    ASSERT_TRUE(ThreadsAre(idleThreads + kLimit));
    const auto start = Clock::now();
    // Waits in the queue until the stalled ones are let go (or gets the
    // 503 page after 10 s when they are not).
    platform::Socket next = Connect();
    ASSERT_TRUE(testsupport::WriteAll(next.get(), kToClosedPort));
    EXPECT_EQ(testsupport::ReadAll(next.get(), 15000), kNoResponse);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("a new browser served %lld ms after %d stalled readers\n", static_cast<long long>(waited.count()),
                kLimit);
    // Within iIdleTimeoutS + 1 s of their stall; the slack is for slow builds.
    EXPECT_LT(waited, std::chrono::seconds(kIdleS + 4));
    EXPECT_TRUE(WaitUntil([&] { return origin.ended() == kLimit; })) << origin.ended() << " origin connections ended";
    // What the browser finds when it reads again: what was in flight, then
    // the end; not a download that goes on.
    for (platform::Socket& browser : stalled) {
        std::size_t got = 0;
        char block[64 * 1024];
        for (;;) {
            if (platform::WaitReadable(browser.get(), 5000) != platform::Wait::Ready) break;
            const ssize_t n = ::recv(browser.get(), block, sizeof block, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            ASSERT_LT(got, 64u * 1024 * 1024) << "still relaying";
        }
        EXPECT_TRUE(testsupport::PeerClosed(browser.get(), 0));
    }
}

// With every connection held by connects that never send a request, a
// browser is served: the oldest idle connect gives way, and never one whose
// request is whole.
TEST_F(AtTheLimit, IdleConnectsGiveWayToABrowser) {
    constexpr int kLimit = 4;
    // Nothing answers: the request is whole and held there.
    platform::Socket silentOrigin(testsupport::ListenAt("127.0.0.1", 0, 8));
    ruv_.Start(Dword("iMaxConnections", kLimit) + Dword("iRequestTimeoutS", 600));
    const long idleThreads = StatusField(ruv_.pid(), "Threads");
    platform::Socket held = Connect();
    ASSERT_TRUE(testsupport::WriteAll(
        held.get(), "GET http://127.0.0.1:" + std::to_string(platform::LocalPort(silentOrigin.get())) +
                        "/ HTTP/1.0\r\nHost: a\r\n\r\n"));
    ASSERT_TRUE(ThreadsAre(idleThreads + 1));
    std::vector<platform::Socket> idle;
    // Each admitted before the next comes, so that their order is known.
    auto addIdle = [&](const std::string& sent) {
        idle.push_back(Connect());
        ASSERT_TRUE(testsupport::WriteAll(idle.back().get(), sent));
        std::this_thread::sleep_for(200ms);
    };
    // A connect that sends nothing, one with half a header, one more.
    addIdle("");
    addIdle("GET http://127.0.0.1:1/ HTTP/1.0\r\nHost: a\r\n");
    addIdle("");
    ASSERT_TRUE(ThreadsAre(idleThreads + kLimit));
    for (int round = 0; round < 2; ++round) {
        platform::Socket browser = Connect();
        ASSERT_TRUE(testsupport::WriteAll(browser.get(), kToClosedPort));
        EXPECT_EQ(testsupport::ReadAll(browser.get(), 5000), kNoResponse) << "browser " << round;
        // The oldest idle connect went, closed without a byte; the others wait on.
        EXPECT_TRUE(testsupport::PeerClosed(idle[round].get(), 2000)) << "idle connect " << round;
        EXPECT_FALSE(testsupport::PeerClosed(idle[2].get(), 100));
        browser.reset();
        // All taken again for the next round.
        ASSERT_TRUE(ThreadsAre(idleThreads + kLimit - 1));
        if (round == 0) addIdle("");
    }
    EXPECT_FALSE(testsupport::PeerClosed(held.get(), 100)) << "a whole request is never evicted";
}

// Without a descriptor for the next browser, the accept loop waits instead
// of trying again at once; once descriptors are free it accepts again.
TEST_F(AtTheLimit, NoDescriptorLeftDoesNotSpin) {
    ruv_.Start(Dword("iRequestTimeoutS", 600));
    const int pid = ruv_.pid();
    // Room for a few connections beyond what ruv holds open now.
    rlimit few{};
    const auto open = static_cast<rlim_t>(
        std::distance(std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"),
                      std::filesystem::directory_iterator()));
    few.rlim_cur = few.rlim_max = open + 4;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &few, nullptr), 0);
    std::vector<platform::Socket> flood;
    for (int i = 0; i < 50; ++i) flood.push_back(Connect());
    std::this_thread::sleep_for(500ms);  // the descriptors run out
    const std::chrono::milliseconds before = CpuTime(pid);
    std::this_thread::sleep_for(3s);
    const std::chrono::milliseconds used = CpuTime(pid) - before;
    std::printf("ruv used %lld ms of CPU in 3 s without descriptors\n", static_cast<long long>(used.count()));
    // A loop that accepts again at once uses all of a core: 3,000 ms.
    EXPECT_LT(used, 1000ms);
    flood.clear();
    // The flood's connections are taken (each ends at once); then a browser.
    std::string answer;
    ASSERT_TRUE(WaitUntil([&] {
        platform::Socket browser = Connect();
        if (!testsupport::WriteAll(browser.get(), kToClosedPort)) return false;
        answer = testsupport::ReadAll(browser.get(), 2000);
        return answer == kNoResponse;
    }, 20s)) << answer;
}

}  // namespace
