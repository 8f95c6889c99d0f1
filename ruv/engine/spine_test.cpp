// The connection spine: listener, connection threads, and the pack slot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "libruv.h"
#include "platform/library.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/settings.h"
#include "testsupport/origin.h"
#include "testsupport/support.h"

namespace {

using namespace std::chrono_literals;

const std::string kTestDir = RUV_TEST_DIR;
const std::u16string kUpperPack = u"" RUV_TEST_DIR "/testpack_upper.so";
const std::u16string kSlowPack = u"" RUV_TEST_DIR "/testpack_slow.so";
const std::u16string kNoEntryPack = u"" RUV_TEST_DIR "/testpack_noentry.so";

constexpr char kNoLanguagePack[] =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>No Language Pack</B><HR>Ruv</BODY></HTML>";

// A listener on a free loopback port with its accept thread, for one test.
// Without charset routing, so that a missing pack refuses every connection
// before its request is read.
class Spine : public testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(SettingsMutex());
            SetDefaultSettings(settings);
        }
        SetCharsetRouting(false);
        serviceStopped.store(0);
        OpenListener(0);
        ASSERT_GE(listenSocket.load(), 0);
        port = platform::LocalPort(listenSocket.load());
        ASSERT_TRUE(StartAcceptThread());
    }
    void TearDown() override {
        StopListener();
        EXPECT_TRUE(EndConnections(10s));
        FreeLanguagePack();
        SetCharsetRouting(true);
    }
    platform::Socket Connect() { return platform::Socket(testsupport::ConnectLoopback(port)); }

    testsupport::TempHome home;
    std::uint16_t port = 0;
};

TEST_F(Spine, WithoutAPackEveryConnectionGetsTheNoPackPage) {
    for (std::string request : {std::string(), std::string("GET http://server/ HTTP/1.0\r\n\r\n"),
                                std::string("POST http://server/ HTTP/1.0\r\n\r\n") + std::string(200000, 'p')}) {
        platform::Socket browser = Connect();
        ASSERT_TRUE(browser.valid());
        // The browser is still sending while the answer comes: the close must
        // not turn into a reset that destroys the page.
        std::thread sender([&] { testsupport::WriteAll(browser.get(), request); });
        EXPECT_EQ(kNoLanguagePack, testsupport::ReadAll(browser.get()));
        sender.join();
    }
}

TEST_F(Spine, ALibraryWithoutItsEntryCountsAsNoPack) {
    EXPECT_FALSE(LoadStartupPack(kNoEntryPack));
    platform::Socket browser = Connect();
    EXPECT_EQ(kNoLanguagePack, testsupport::ReadAll(browser.get()));
}

TEST_F(Spine, WhileStoppedConnectionsCloseSilentlyThenServe) {
    serviceStopped.store(1);
    {
        platform::Socket browser = Connect();
        EXPECT_EQ("", testsupport::ReadAll(browser.get()));
    }
    serviceStopped.store(0);
    platform::Socket browser = Connect();
    EXPECT_EQ(kNoLanguagePack, testsupport::ReadAll(browser.get()));
}

TEST(ProxyListener, ListensOnLoopbackAndFailsOnATakenPort) {
    OpenListener(0);
    int first = listenSocket.load();
    ASSERT_GE(first, 0);
    std::uint16_t port = platform::LocalPort(first);
    platform::Socket reachable(testsupport::ConnectLoopback(port));
    EXPECT_TRUE(reachable.valid());

    platform::Socket other = platform::NewTcpSocket();
    EXPECT_FALSE(platform::ConnectIPv4(other.get(), 0x7F000002, port)) << "127.0.0.2 must not reach the proxy";
    StopListener();

    platform::Socket holder(platform::ListenLoopback(0, 1));
    OpenListener(platform::LocalPort(holder.get()));
    EXPECT_EQ(-1, listenSocket.load());
}

TEST(PackSlot, ARefusedSwitchKeepsTheActivePackAndName) {
    testsupport::TempHome home;
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        SetDefaultSettings(settings);
    }
    ASSERT_TRUE(SwitchLanguagePack(kUpperPack));
    PackRef before = activePack.Get();

    EXPECT_FALSE(SwitchLanguagePack(kNoEntryPack));
    EXPECT_FALSE(SwitchLanguagePack(u"nosuchpack.dll"));
    EXPECT_EQ(before, activePack.Get());
    EXPECT_EQ(kUpperPack, std::u16string(CopySettings().tLangPack));
    FreeLanguagePack();
}

// The start-up message's second line: the file, and the folder looked in.
TEST(PackSlot, WhyAPackDidNotLoadNamesItsFileAndFolder) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() + "/broken.so", "not a library");
    const struct {
        std::u16string name;
        std::string line;
    } cases[] = {
        {u"nosuch.dll", "Pack file nosuch.so not found; folder searched: " + platform::PackDir() + "."},
        {platform::Utf8ToUtf16(dir.path() + "/gone/x.dll"), "Pack file x.so not found; folder searched: " + dir.path() + "/gone."},
        {platform::Utf8ToUtf16(dir.path() + "/broken.dll"), "Pack file broken.so in " + dir.path() + " could not be loaded."},
        {kNoEntryPack, "Pack file testpack_noentry.so in " + kTestDir + " has no HtmlConvert."},
        {u"", "The settings name no pack file."},
    };
    for (const auto& c : cases) EXPECT_EQ(PackNotLoadedDetail(c.name), c.line);
}

TEST(PackSlot, PackNamesMapToLibrariesBesideTheProgram) {
    std::string dir = platform::ExecutableDir();
    EXPECT_EQ(dir + "/ruvjpn.so", platform::MapLibraryName("ruvjpn.dll"));
    EXPECT_EQ(dir + "/ruvgb.so", platform::MapLibraryName("ruvgb.DLL"));
    EXPECT_EQ(dir + "/other", platform::MapLibraryName("other"));
    EXPECT_EQ("/opt/packs/x.so", platform::MapLibraryName("/opt/packs/x.dll"));
    EXPECT_EQ("./x.so", platform::MapLibraryName("./x.so"));
}

// Connections keep converting while the packs are switched under them; no
// call may land in a library that has been unloaded (the sanitizers and the
// slow pack's own globals would show it), and once nothing holds the old
// packs they are unloaded.
TEST(PackSlot, SwitchingUnderLoadNeverCallsAReleasedLibrary) {
    testsupport::TempHome home;
    ASSERT_TRUE(SwitchLanguagePack(kSlowPack));
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            auto pair = testsupport::MakeTcpPair();
            std::thread reader([&] { testsupport::ReadAll(pair.client.get(), 10000); });
            ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
            RuvBuf out = testsupport::NewRuvBuf();
            const unsigned char text[] = "abc";
            while (!stop.load()) {
                if (ConvertWithActivePack(pair.server.get(), &response, &out, text, 3) != 1) break;
                calls.fetch_add(1);
            }
            ::shutdown(pair.server.get(), SHUT_WR);
            reader.join();
        });
    }
    auto deadline = std::chrono::steady_clock::now() + 3s;
    int switches = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(SwitchLanguagePack(switches % 2 == 0 ? kUpperPack : kSlowPack));
        ++switches;
        std::this_thread::sleep_for(20ms);
    }
    stop.store(true);
    for (auto& w : workers) w.join();
    EXPECT_GT(calls.load(), 8);
    EXPECT_GT(switches, 20);

    FreeLanguagePack();
    for (const char* file : {"/testpack_slow.so", "/testpack_upper.so"}) {
        void* still = ::dlopen((kTestDir + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(nullptr, still) << file << " is still loaded";
        if (still != nullptr) ::dlclose(still);
    }
}

// Connections still open at exit are ended: a browser that never sends its
// request, one whose upstream never answers, and one whose upstream never
// completes the connect. None of them would end on its own, and every wait
// of theirs lasts up to a second, so only waking them meets this patience.
TEST_F(Spine, EndConnectionsEndsConnectionsWaitingOnSilentPeers) {
    ASSERT_TRUE(LoadStartupPack(kUpperPack));
    testsupport::Origin silentUpstream(testsupport::Origin::Script{{}, "", true});
    // A listener whose accept queue is full: connecting to it never completes.
    platform::Socket full(platform::ListenLoopback(0, 0));
    const std::uint16_t fullPort = platform::LocalPort(full.get());
    platform::Socket queued(testsupport::ConnectLoopback(fullPort));
    ASSERT_TRUE(queued.valid());

    platform::Socket quiet = Connect();
    platform::Socket relaying = Connect();
    const std::string request = "GET http://127.0.0.1:" + std::to_string(silentUpstream.port()) + "/ HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(testsupport::WriteAll(relaying.get(), request));
    ASSERT_TRUE(silentUpstream.WaitFor(0, "GET / HTTP/1.0\r\n\r\n"));
    platform::Socket connecting = Connect();
    ASSERT_TRUE(testsupport::WriteAll(connecting.get(), "GET http://127.0.0.1:" + std::to_string(fullPort) + "/ HTTP/1.0\r\n\r\n"));
    // Most likely inside its connect by now; wherever it is, it must end.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(OpenConnections(), 3);

    EXPECT_TRUE(EndConnections(300ms));
    EXPECT_EQ(OpenConnections(), 0);
    for (const platform::Socket* browser : {&quiet, &relaying}) EXPECT_TRUE(testsupport::PeerClosed(browser->get(), 5000));
    EXPECT_TRUE(testsupport::PeerClosed(connecting.get(), 5000));
}

}  // namespace
