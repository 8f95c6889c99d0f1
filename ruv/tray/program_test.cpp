// The real ruv program, started the way a user starts it, with a temporary
// home and no display (and a settings file naming a free port).
#include <gtest/gtest.h>

#include <filesystem>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <unistd.h>

#include "platform/socket.h"
#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace {

namespace fs = std::filesystem;

// The first test compares this reply byte for byte with everything it reads back, so an extra
// header or a changed word on the page fails it.
constexpr char kNoLanguagePack[] =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n"
    "<HTML><BODY><B>No Language Pack</B><HR>Ruv</BODY></HTML>";

// A program directory holding ruv and libruv but no language pack, so the
// default pack "ruvjpn.dll" cannot be loaded.
class PacklessProgram : public testing::Test {
protected:
    // The settings file has to be in place before Start, as it tells ruv which port to listen on.
    // A failed copy throws, which fails the test before any process runs.
    void SetUp() override {
        for (const char* file : {"ruv", "libruv.so"})
            fs::copy_file(std::string(RUV_BIN_DIR) + "/" + file, dir.path() + "/" + file);
        // Without charset routing a missing pack refuses every request.
        testsupport::WriteRuvSettings(home.path() + "/.config/ruv/ruv.reg", port,
                                      "\"bCharsetRouting\"=dword:00000000\n");
    }
    // XDG_CONFIG_HOME points at the directory SetUp wrote the settings into; change one path and
    // the other must follow.
    std::unique_ptr<testsupport::Process> Start() const {
        testsupport::ProcessSetup setup;
        setup.path = dir.path() + "/ruv";
        setup.setEnv = {{"HOME", home.path()},
                        {"XDG_CONFIG_HOME", home.path() + "/.config"},
                        {"XDG_STATE_HOME", home.path() + "/.local/state"},
                        {"XDG_DATA_HOME", home.path() + "/.local/share"}};
        setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        return std::make_unique<testsupport::Process>(setup);
    }

    testsupport::TempDir home;
    testsupport::TempDir dir;
    // Picked once per test, so the settings file, the awaited ready line and the connections all
    // use the same number.
    const std::uint16_t port = testsupport::FreeLoopbackPort();
};

// Every IPv4 address of this machine's interfaces other than 127.0.0.1.
std::vector<std::uint32_t> OtherLocalAddresses() {
    std::vector<std::uint32_t> out{0x7F000002};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // An interface may carry no address at all, and the cast below holds only for AF_INET
        // entries.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        std::uint32_t addr = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        if (addr != 0x7F000001) out.push_back(addr);
    }
    ::freeifaddrs(list);
    return out;
}

TEST_F(PacklessProgram, AnswersLoopbackOnlyWithTheNoPackPage) {
    auto ruv = Start();
    // Waiting for the ready line comes first, since a connection made earlier could be refused
    // merely because ruv is still starting.
    ASSERT_TRUE(ruv->WaitForStderr(testsupport::ReadyLine(port))) << ruv->stderrText();

    platform::Socket browser(testsupport::ConnectLoopback(port));
    ASSERT_TRUE(testsupport::WriteAll(browser.get(), "GET http://example.invalid/ HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(kNoLanguagePack, testsupport::ReadAll(browser.get()));

    for (std::uint32_t addr : OtherLocalAddresses()) {
        platform::Socket other(platform::NewTcpSocket());
        EXPECT_FALSE(platform::ConnectIPv4(other.get(), addr, port)) << std::hex << addr;
    }

    const std::string& err = ruv->stderrText();
    // The setting says "ruvjpn.dll", yet the message names the file looked for, ruvjpn.so, and the
    // folder of the copied program.
    EXPECT_NE(std::string::npos, err.find("Ruv Ver.0.8: Can not load Language Pack.\nPack file ruvjpn.so not found; "
                                          "folder searched: " + dir.path() + ".\n"))
        << err;

    ruv->Signal(SIGTERM);
    EXPECT_EQ(std::optional<int>(0), ruv->ExitCode());
}

TEST_F(PacklessProgram, AnInterruptWithoutATerminalEndsCleanly) {
    auto ruv = Start();
    ASSERT_TRUE(ruv->WaitForStderr(testsupport::ReadyLine(port))) << ruv->stderrText();
    ruv->Signal(SIGINT);
    EXPECT_EQ(std::optional<int>(0), ruv->ExitCode());
    // Tried only after the exit code has been taken; an earlier attempt might still reach the
    // listening socket.
    platform::Socket after(testsupport::ConnectLoopback(port));
    EXPECT_FALSE(after.valid()) << "nothing listens once it has ended";
}

}  // namespace
