// The shell's window events on the console front end: the exit question on
// a terminal (a pseudo-terminal here), its answer without one, the
// low-memory notice, and a creation refused because the port is taken.
#include "ruv/tray/console_front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "platform/library.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/resource.h"
#include "ruv/tray/settings_store.h"
#include "ruv/tray/shell.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace {

// The whole response, headers included, since the tests compare it with everything the connection
// delivered.
constexpr char kNoPackPage[] =
    "HTTP/1.0 500 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>No Language Pack</B><HR>Ruv</BODY></HTML>";
// Without charset routing a missing pack answers every request at once with
// its page: how these tests see Ruv serve without an origin.
constexpr char kNoRouting[] = "\"bCharsetRouting\"=dword:00000000\n";

// Stands in for a user at a terminal: a pseudo-terminal carries the typed answers and a pipe
// catches the messages. Each test picks its input with Use and then drives the shell by posting
// events.
class ConsoleShell : public ::testing::Test {
protected:
    // Built before SetUp runs, so the settings path resolves inside it, and declared first, so it
    // is destroyed after the other members.
    testsupport::TempHome home;
    int terminal = -1;  // the pseudo-terminal's master: what the user types
    int answers = -1;   // its slave: the front end's input
    int outRead = -1;
    std::FILE* out = nullptr;
    // `seen` holds everything read from the pipe so far; `consumed` is the offset just behind the
    // last text waited for.
    std::string seen;
    std::size_t consumed = 0;
    std::unique_ptr<ConsoleFrontEnd> ui;

    void SetUp() override {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal. The slave can be opened only after grantpt and unlockpt.
        terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(::grantpt(terminal), 0);
        ASSERT_EQ(::unlockpt(terminal), 0);
        answers = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
        ASSERT_GE(answers, 0);
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        outRead = p[0];
        // The stream takes over the pipe's write end, so TearDown ends that with fclose and closes
        // only the read end itself.
        out = ::fdopen(p[1], "w");
        // The file has to be in place before InitSettings, which the tests rely on to take the
        // port and the routing switch from it.
        testsupport::WriteRuvSettings(platform::SettingsFilePath(), testsupport::FreeLoopbackPort(), kNoRouting);
        InitSettings();
    }
    void TearDown() override {
        // Detached before it is destroyed, so the shell is not left with a pointer to a dead front
        // end. `out` is closed later still, because the front end writes to it.
        AttachFrontEnd(nullptr);
        ui.reset();
        StopListener();
        // The connections served here end before the test's globals do, as
        // the program's end makes sure of with EndConnections.
        for (int i = 0; i < 500 && OpenConnections() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(OpenConnections(), 0);
        if (out != nullptr) std::fclose(out);
        for (int fd : {terminal, answers, outRead})
            if (fd >= 0) ::close(fd);
    }
    void Use(int input) {
        // With `takeSignals` false no end signals are taken over; the tests post the events
        // themselves.
        ui = std::make_unique<ConsoleFrontEnd>(input, out, false);
        AttachFrontEnd(ui.get());
    }
    // Waits until the front end has written `text` after what was already
    // waited for.
    bool Wrote(const std::string& text) {
        // Moving `consumed` past each match makes a repeated prompt count only when it is written
        // again. The five seconds apply to each wait for new output, not to the whole call; a
        // timeout or a closed pipe gives false.
        for (;;) {
            auto at = seen.find(text, consumed);
            if (at != std::string::npos) {
                consumed = at + text.size();
                return true;
            }
            pollfd pf{outRead, POLLIN, 0};
            if (::poll(&pf, 1, 5000) <= 0) return false;
            char buf[512];
            long n = ::read(outRead, buf, sizeof buf);
            if (n <= 0) return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Bytes written to the master arrive at the slave as typed input, and the newline completes
    // the line.
    void Answer(const char* line) { ASSERT_GT(::write(terminal, line, std::strlen(line)), 0); }
    static std::string AskProxy() {
        platform::Socket browser(testsupport::ConnectLoopback(ListenPort()));
        if (!browser.valid()) return "(refused)";
        testsupport::WriteAll(browser.get(), "GET http://example.com/ HTTP/1.0\r\n\r\n");
        return testsupport::ReadAll(browser.get());
    }
};

TEST_F(ConsoleShell, NoToTheExitQuestionLeavesEverythingRunning) {
    Use(answers);
    CreateHiddenWindow();
    ASSERT_GE(listenSocket.load(), 0);
    ASSERT_TRUE(Wrote(testsupport::ReadyLine(ListenPort()) + ", language pack ruvjpn.dll (not loaded), settings " +
                      home.path() + "/.config/ruv/ruv.reg\n"));
    const Settings before = CopySettings();

    int code = -1;
    // The loop blocks while it waits for an answer, so it runs on its own thread and the test can
    // type meanwhile.
    std::thread loop([&] { code = ui->RunMessageLoop(); });
    // An empty line and an unknown word count as no, just like "n" and "No". Each further question
    // also shows that the loop survived the answer before.
    for (const char* no : {"\n", "n\n", "No\n", "whatever\n"}) {
        ui->Post(ShellEvent::Close);
        ASSERT_TRUE(Wrote("Ruv Ver.0.8: Do you want to exit? [y/N] "));
        Answer(no);
        EXPECT_EQ(AskProxy(), kNoPackPage) << "still serving after " << no;
    }
    const Settings after = CopySettings();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "settings untouched";
    EXPECT_EQ(serviceStopped.load(), 0);

    ui->Post(ShellEvent::Close);
    ASSERT_TRUE(Wrote("Do you want to exit? [y/N] "));
    Answer("Y\n");
    // `code` is written by the loop's thread and may be read only after the join.
    loop.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(listenSocket.load(), -1);
    EXPECT_EQ(AskProxy(), "(refused)");
}

TEST_F(ConsoleShell, WithoutATerminalACloseRequestIsYes) {
    // /dev/null is not a terminal, so nothing is waited for and the message carries its own
    // answer.
    int devNull = ::open("/dev/null", O_RDONLY);
    Use(devNull);
    CreateHiddenWindow();
    // Posted before the loop runs: the event stays queued until RunMessageLoop takes it.
    ui->Post(ShellEvent::Close);
    EXPECT_EQ(ui->RunMessageLoop(), 0);
    EXPECT_TRUE(Wrote("Ruv Ver.0.8: Do you want to exit? Yes\n"));
    EXPECT_EQ(listenSocket.load(), -1);
    ::close(devNull);
}

TEST_F(ConsoleShell, AClosedTerminalCountsAsYes) {
    Use(answers);
    CreateHiddenWindow();
    ui->Post(ShellEvent::Close);
    std::thread hangUp([&] {
        // The hang-up waits for the prompt, so the terminal disappears while the question is open
        // and not before.
        if (Wrote("[y/N] ")) {
            ::close(terminal);
            // Marks the descriptor as closed; TearDown would otherwise close the number again,
            // which might by then belong to something else.
            terminal = -1;
        }
    });
    EXPECT_EQ(ui->RunMessageLoop(), 0);
    hangUp.join();
    EXPECT_EQ(listenSocket.load(), -1);
}

TEST_F(ConsoleShell, EveryLowMemoryNoticeIsShown) {
    Use(answers);
    CreateHiddenWindow();
    std::thread loop([&] { ui->RunMessageLoop(); });
    for (int i = 0; i < 2; ++i) {
        ui->Post(ShellEvent::LowMemory);
        EXPECT_TRUE(Wrote("Ruv Ver.0.8: MEMORY IS LOW\n"));
    }
    EXPECT_GE(listenSocket.load(), 0) << "nothing is freed";
    // Ends the loop without asking; without it the join would wait forever.
    ui->Post(ShellEvent::Destroy);
    loop.join();
}

TEST_F(ConsoleShell, ATakenPortRefusesTheWindowAndEndsTheLoop) {
    // The port is taken before the window is created, so it is the shell's own listen that fails.
    int squatter = platform::ListenLoopback(ListenPort(), 1);
    ASSERT_GE(squatter, 0);
    Use(answers);
    CreateHiddenWindow();
    EXPECT_EQ(listenSocket.load(), -1);
    EXPECT_EQ(ui->RunMessageLoop(), 1);
    // Pushes anything still in the stream's buffer into the pipe, where Wrote looks for it.
    std::fflush(out);
    ASSERT_TRUE(Wrote("Ruv Ver.0.8: Can not start: cannot listen on 127.0.0.1:" + std::to_string(ListenPort()) +
                      ": Address already in use.\n"));
    ::close(squatter);
}

TEST_F(ConsoleShell, AMissingPackIsReportedOnce) {
    {
        // The settings are shared, so the name is emptied under their mutex. The block releases it
        // before the calls below.
        std::lock_guard<std::mutex> lock(SettingsMutex());
        settings.tLangPack[0] = 0;
    }
    testsupport::WriteRuvSettings(home.path() + "/.config/ruv/ruv.reg", ListenPort(),
                                  std::string("\"tLangPack\"=\"nopack.dll\"\n") + kNoRouting);
    Use(answers);
    EXPECT_EQ(InitApplication(), 1);
    CreateHiddenWindow();
    ASSERT_TRUE(Wrote("Ruv Ver.0.8: listening on"));
    // The output must begin with this text, so the complaint comes before the ready line. The
    // setting says nopack.dll, but the file looked for is nopack.so.
    EXPECT_EQ(seen.rfind("Ruv Ver.0.8: Can not load Language Pack.\nPack file nopack.so not found; folder searched: " +
                             platform::PackDir() + ".\nRuv Ver.0.8: listening on", 0),
              0u)
        << seen;
    EXPECT_EQ(AskProxy(), kNoPackPage);
    EXPECT_EQ(AskProxy(), kNoPackPage);
    DestroyHiddenWindow();
    // The first "Can not load" starts at offset 13, behind "Ruv Ver.0.8: ", so searching from 20
    // skips it and finds only a second one.
    EXPECT_EQ(seen.find("Can not load", 20), std::string::npos) << "once";
}

}  // namespace
