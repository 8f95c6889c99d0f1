// The real ruv program on the console front end: a second copy, a missing
// pack, the exit question on a terminal, the end signals, and the debug log
// switched on from the settings file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "platform/paths.h"
#include "platform/socket.h"
#include "testsupport/origin.h"
#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace {

constexpr char kNoPackPage[] =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>No Language Pack</B><HR>Ruv</BODY></HTML>";
// A pack that is not there, and no charset routing: every request then gets
// the No Language Pack page at once, which shows that Ruv serves.
constexpr char kNoPack[] = "\"tLangPack\"=\"nopack.dll\"\n\"bCharsetRouting\"=dword:00000000\n";

class RuvProgram : public ::testing::Test {
protected:
    testsupport::TempHome home;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    const std::string kStarted = testsupport::ReadyLine(port);
    // The start-up message's second line: the pack file, and where it was looked for.
    const std::string kNotFoundLine = "Pack file nopack.so not found; folder searched: " RUV_BIN_DIR ".\n";

    void SetUp() override { WriteSettings(""); }
    void WriteSettings(const std::string& lines) const {
        testsupport::WriteRuvSettings(platform::SettingsFilePath(), port, lines);
    }
    static std::unique_ptr<testsupport::Process> Start(bool terminal = false) {
        testsupport::ProcessSetup setup;
        setup.path = RUV_BIN_DIR "/ruv";
        setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        setup.terminal = terminal;
        return std::make_unique<testsupport::Process>(setup);
    }
    std::string AskProxy() const {
        platform::Socket browser(testsupport::ConnectLoopback(port));
        if (!browser.valid()) return "(refused)";
        testsupport::WriteAll(browser.get(), "GET http://example.com/ HTTP/1.0\r\n\r\n");
        return testsupport::ReadAll(browser.get());
    }
    // How the refused start names the settings that move Ruv elsewhere.
    static std::string Elsewhere(std::uint16_t taken) {
        char dword[16];
        std::snprintf(dword, sizeof dword, "%08x", taken + 1u);
        return "another port (\"iListenPort\"=dword:" + std::string(dword) + " is " + std::to_string(taken + 1) +
               ") or other addresses (szListenAddress) in " + platform::SettingsFilePath() + ".\n";
    }
    static void ExpectCleanEnd(testsupport::Process& ruv) {
        int status = -1;
        ASSERT_TRUE(ruv.WaitExit(&status)) << ruv.stderrText();
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
};

TEST_F(RuvProgram, AMissingPackIsToldOnceEveryBrowserGetsNoPack) {
    WriteSettings(kNoPack);
    auto ruv = Start();
    ASSERT_TRUE(ruv->WaitForStderr(kStarted)) << ruv->stderrText();
    EXPECT_EQ(AskProxy(), kNoPackPage);
    EXPECT_EQ(AskProxy(), kNoPackPage);
    EXPECT_TRUE(std::filesystem::is_directory(platform::FavoritesDir())) << "made at the first start";
    ruv->Signal(SIGTERM);
    ExpectCleanEnd(*ruv);
    ruv->DrainStderr();
    EXPECT_EQ(ruv->stderrText(), "Ruv Ver.0.8: Can not load Language Pack.\n" + kNotFoundLine +
                                 kStarted + ", language pack nopack.dll (not loaded), "
                                 "settings " + platform::SettingsFilePath() + "\n");
}

TEST_F(RuvProgram, ASecondCopySaysThePortIsInUseAndFails) {
    WriteSettings(kNoPack);
    auto first = Start();
    ASSERT_TRUE(first->WaitForStderr(kStarted)) << first->stderrText();
    EXPECT_EQ(AskProxy(), kNoPackPage) << "a restart after serving still listens";

    auto second = Start();
    int status = -1;
    ASSERT_TRUE(second->WaitExit(&status)) << second->stderrText();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    second->DrainStderr();
    EXPECT_EQ(second->stderrText(), "Ruv Ver.0.8: Can not load Language Pack.\n" + kNotFoundLine +
                                    "Ruv Ver.0.8: Can not start: cannot listen on 127.0.0.1:" + std::to_string(port) +
                                    ": Address already in use.\nAnother Ruv already serves 127.0.0.1:" +
                                    std::to_string(port) + " (its status page answers there): use that one, or give "
                                    "this one " + Elsewhere(port));

    EXPECT_EQ(AskProxy(), kNoPackPage) << "the first copy serves on";
    first->Signal(SIGTERM);
    ExpectCleanEnd(*first);

    auto restarted = Start();
    EXPECT_TRUE(restarted->WaitForStderr(kStarted)) << "the port is free again at once";
    restarted->Signal(SIGTERM);
    ExpectCleanEnd(*restarted);
}

// A port held by a program that is not Ruv: one that never answers, and a
// web server that answers with a page of its own.
TEST_F(RuvProgram, APortHeldByAnotherProgramIsToldApart) {
    for (bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "a web server" : "a silent listener");
        platform::Socket silent;
        std::unique_ptr<testsupport::Origin> server;
        std::uint16_t taken = 0;
        if (answers) {
            server = std::make_unique<testsupport::Origin>(
                "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<HTML><HEAD><TITLE>Other</TITLE></HEAD></HTML>");
            taken = server->port();
        } else {
            silent = platform::Socket(platform::ListenLoopback(0, 4));
            ASSERT_TRUE(silent.valid());
            taken = platform::LocalPort(silent.get());
        }
        testsupport::WriteRuvSettings(platform::SettingsFilePath(), taken, kNoPack);
        auto ruv = Start();
        int status = -1;
        ASSERT_TRUE(ruv->WaitExit(&status)) << ruv->stderrText();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        ruv->DrainStderr();
        const std::string at = "127.0.0.1:" + std::to_string(taken);
        EXPECT_TRUE(ruv->stderrText().ends_with("Ruv Ver.0.8: Can not start: cannot listen on " + at +
                                                ": Address already in use.\nAnother program, not Ruv, holds " + at +
                                                ": end it, or give Ruv " + Elsewhere(taken)))
            << ruv->stderrText();
    }
}

TEST_F(RuvProgram, NoOnTheTerminalLeavesRuvRunningAndYesEndsIt) {
    WriteSettings(kNoPack);
    auto ruv = Start(true);
    ASSERT_TRUE(ruv->WaitForStderr(kStarted)) << ruv->stderrText();
    for (int sig : {SIGINT, SIGHUP}) {
        ruv->Signal(sig);
        ASSERT_TRUE(ruv->WaitForStderr("Ruv Ver.0.8: Do you want to exit? [y/N] ")) << ruv->stderrText();
        ruv->Type("\n");
        EXPECT_EQ(AskProxy(), kNoPackPage) << "still serving after No";
    }
    ruv->Signal(SIGINT);
    ASSERT_TRUE(ruv->WaitForStderr("Do you want to exit? [y/N] "));
    ruv->Type("y\n");
    ExpectCleanEnd(*ruv);
    EXPECT_EQ(AskProxy(), "(refused)");
}

// Nothing is typed here, so the exit can come only from SIGTERM, which does not wait for the
// answer.
TEST_F(RuvProgram, SigtermEndsRuvEvenDuringTheQuestion) {
    auto ruv = Start(true);
    ASSERT_TRUE(ruv->WaitForStderr(kStarted));
    ruv->Signal(SIGINT);
    ASSERT_TRUE(ruv->WaitForStderr("[y/N] "));
    ruv->Signal(SIGINT);  // a second close request while asking is the same question
    ruv->Signal(SIGTERM);
    ExpectCleanEnd(*ruv);
}

TEST_F(RuvProgram, WithoutATerminalSigintAndSighupEndRuv) {
    // Each round starts a new process on the same port, so the previous one must have ended
    // completely first. Without a terminal the question answers itself with Yes, and the exit code
    // is still 0.
    for (int sig : {SIGINT, SIGHUP, SIGTERM}) {
        auto ruv = Start();
        ASSERT_TRUE(ruv->WaitForStderr(kStarted)) << ruv->stderrText();
        ruv->Signal(sig);
        ExpectCleanEnd(*ruv);
        if (sig != SIGTERM) {
            EXPECT_TRUE(ruv->WaitForStderr("Ruv Ver.0.8: Do you want to exit? Yes\n"));
        }
    }
}

TEST_F(RuvProgram, TheDebugLogFollowsTheSettingsFile) {
    WriteSettings(std::string("\"bDebug\"=dword:00000001\n") + kNoPack);
    auto ruv = Start();
    ASSERT_TRUE(ruv->WaitForStderr(kStarted));
    EXPECT_EQ(AskProxy(), kNoPackPage);
    ruv->Signal(SIGTERM);
    ExpectCleanEnd(*ruv);
    EXPECT_EQ(testsupport::ReadFile(platform::LogFilePath()), kNoPackPage);
}

}  // namespace
