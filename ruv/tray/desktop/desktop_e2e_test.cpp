// The real ruv program on a real X display (Xvfb) with a real tray host
// (trayer): the icon appears, a click opens the menu, Option opens the
// dialog, Exit asks and Yes ends. Screenshots of each step are saved for a
// person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "platform/launch.h"
#include "platform/paths.h"
#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace {

using namespace std::chrono_literals;

const std::string kShots = RUV_SCREENSHOT_DIR;

bool Installed(const char* program) {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (std::filesystem::exists(std::string(dir) + program)) return true;
    return false;
}

// xdotool with a bound on how long it may wait for a window.
std::string Xdo(const std::vector<std::string>& args, bool* ok = nullptr, std::chrono::milliseconds patience = 20s) {
    platform::RunResult r = platform::RunAndRead("xdotool", args, patience);
    if (ok != nullptr) *ok = r.exited && r.status == 0;
    return r.output;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void Shot(const std::string& name) {
    std::filesystem::create_directories(kShots);
    platform::RunResult r = platform::RunAndRead("import", {"-window", "root", kShots + "/" + name}, 20s);
    EXPECT_TRUE(r.exited && r.status == 0) << "screenshot " << name;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry GeometryOf(const std::string& window) {
    std::istringstream lines(Xdo({"getwindowgeometry", "--shell", window}));
    Geometry g;
    for (std::string line; std::getline(lines, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

// Clicks the icon until the menu shows: a click that comes while the
// dialog's modal state is still being undone is not delivered to the icon.
std::string OpenMenu(const Geometry& found) {
    Geometry icon = found;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // A panel that lays its icons out again moves ours: click where it is now.
        bool there = false;
        const std::string window = FirstLine(Xdo({"search", "--onlyvisible", "--classname", "ruv"}, &there));
        if (there && !window.empty()) icon = GeometryOf(window);
        Xdo({"mousemove", std::to_string(icon.x + icon.width / 2), std::to_string(icon.y + icon.height / 2), "click",
             "1"});
        bool ok = false;
        std::string menu = FirstLine(Xdo({"search", "--sync", "--onlyvisible", "--name", "^Ruv menu$"}, &ok, 3s));
        if (ok) return menu;
    }
    return {};
}

bool GoneWithin(const std::string& name, std::chrono::milliseconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        bool found = false;
        Xdo({"search", "--onlyvisible", "--name", name}, &found);
        if (!found) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Xvfb, trayer and the real ruv with its icon in the panel, in a home of
// its own.
class DesktopUnderXvfb : public ::testing::Test {
protected:
    // trayer keeps Qt's 22-pixel icon window; tint2 sizes icons to its
    // panel as today's desktop panels do, here 56 pixels.
    enum class Host { Trayer, Tint2 };

    void Start(Host host = Host::Trayer) {
        StartDisplay(host);
        if (IsSkipped() || HasFatalFailure()) return;
        StartHost(host);
        if (HasFatalFailure()) return;
        StartRuv();
        FindIcon();
    }

    static const char* ProgramOf(Host host) { return host == Host::Trayer ? "trayer" : "tint2"; }

    void StartDisplay(Host host) {
        for (const char* tool : {"Xvfb", ProgramOf(host), "xdotool", "import"})
            if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";

        std::filesystem::create_directories(platform::FavoritesDir());
        testsupport::WriteFile(platform::FavoritesDir() + "/Example.url", "[InternetShortcut]\nURL=http://example.com/\n");
        testsupport::WriteFile(platform::FavoritesDir() + "/Readme", "");
        // A pack that loads, so no message box comes before the icon.
        testsupport::WriteRuvSettings(platform::SettingsFilePath(), testsupport::FreeLoopbackPort(),
                                      "\"tLangPack\"=\"" RUV_TEST_DIR "/testpack_upper.so\"\n");

        testsupport::ProcessSetup x;
        x.path = "/usr/bin/Xvfb";
        // -noreset: the root window's properties outlive the xprop that sets them.
        x.args = {"-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"};
        x.reportFd = 3;
        xvfb = std::make_unique<testsupport::Process>(x);
        const std::string display = ":" + xvfb->ReadReport(20000);
        ASSERT_NE(display, ":") << "Xvfb did not start";
        ::setenv("DISPLAY", display.c_str(), 1);
    }

    void StartHost(Host host) {
        const char* hostProgram = ProgramOf(host);
        testsupport::ProcessSetup t;
        if (host == Host::Trayer) {
            t.path = "/usr/bin/trayer";
            t.args = {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "96",
                      "--height", "24", "--transparent", "false", "--tint", "0xffffff"};
        } else {
            // tint2 waits up to 15 s for a window manager to say how many
            // desktops there are; there is none, so say it for one.
            platform::RunResult desktops = platform::RunAndRead(
                "xprop", {"-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS", "1"}, 20s);
            ASSERT_TRUE(desktops.exited && desktops.status == 0) << "xprop: " << desktops.output;
            const std::string config = home.path() + "/tint2rc";
            testsupport::WriteFile(config,
                                   "rounded = 0\nborder_width = 0\nbackground_color = #ffffff 100\n"
                                   "border_color = #ffffff 0\n"
                                   "panel_items = FS\npanel_size = 100% 64\npanel_position = bottom center horizontal\n"
                                   "panel_background_id = 1\npanel_padding = 0 0 0\n"
                                   "systray_padding = 0 0 0\nsystray_icon_size = 56\n");
            t.path = "/usr/bin/tint2";
            t.args = {"-c", config};
        }
        trayer = std::make_unique<testsupport::Process>(t);
        bool ok = false;
        Xdo({"search", "--sync", "--onlyvisible", "--class", hostProgram}, &ok);
        if (!ok) trayer->DrainStderr();
        ASSERT_TRUE(ok) << "no tray host on " << std::getenv("DISPLAY") << ": " << trayer->stderrText();
        // Its panel shows before its tray takes icons; ruv asks for the tray once.
        if (host == Host::Tint2) {
            ASSERT_TRUE(trayer->WaitForStderr("systray started", 20000)) << "tint2: " << trayer->stderrText();
        }
    }

    void StartRuv() {
        testsupport::ProcessSetup r;
        r.path = RUV_BIN_DIR "/ruv";
        r.unsetEnv = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        // Under AddressSanitizer, the reports about Qt's X libraries are not
        // ours to fix (see the file).
        const char* asan = std::getenv("ASAN_OPTIONS");
        r.setEnv = {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                         (asan != nullptr && asan[0] != 0 ? ":" : "") +
                                         "suppressions=" RUV_SOURCE_DIR "/testsupport/asan.supp"}};
        ruv = std::make_unique<testsupport::Process>(r);
    }

    void FindIcon() {
        bool ok = false;
        // The icon: a visible window of class "ruv", embedded in the panel.
        std::string icon = FirstLine(Xdo({"search", "--sync", "--onlyvisible", "--classname", "ruv"}, &ok));
        ASSERT_TRUE(ok && !icon.empty()) << "no icon; ruv said: " << (ruv->DrainStderr(), ruv->stderrText());
        g = GeometryOf(icon);
        // The tray comes from the module the program loads, not from code of its own.
        const std::string maps = testsupport::ReadFile("/proc/" + std::to_string(ruv->pid()) + "/maps");
        EXPECT_NE(maps.find(RUV_BIN_DIR "/ruvdesktop.so"), std::string::npos) << maps;
    }

    testsupport::TempHome home;
    std::unique_ptr<testsupport::Process> xvfb, trayer, ruv;  // trayer: the tray host
    Geometry g;  // the icon's
};

// What the icon's window shows, as rows of grey levels (the icons are grey).
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> grey;
    // The box around the pixels darker than `below`, and how many there are.
    struct Box {
        int left, top, right, bottom, count;
        int width() const { return count == 0 ? 0 : right - left + 1; }
        int height() const { return count == 0 ? 0 : bottom - top + 1; }
    };
    Box Darker(int below) const {
        Box b{width, height, -1, -1, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (grey[static_cast<size_t>(y * width + x)] < below) {
                    b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x), std::max(b.bottom, y), b.count + 1};
                }
        return b;
    }
};

// Cut from the screen: a panel may draw its icons itself (composited).
Picture Capture(const Geometry& g, const std::string& shot) {
    Shot(shot);
    const std::string area = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
                             "+" + std::to_string(g.y);
    platform::RunResult r = platform::RunAndRead(
        "import", {"-window", "root", "-crop", area, "-colorspace", "gray", "-depth", "8", "gray:-"}, 20s);
    Picture p{g.width, g.height, {}};
    p.grey.assign(r.output.begin(), r.output.end());
    EXPECT_TRUE(r.exited && r.status == 0 && p.grey.size() == static_cast<size_t>(g.width * g.height))
        << "captured " << p.grey.size() << " bytes of " << g.width << "x" << g.height;
    if (p.grey.size() != static_cast<size_t>(g.width * g.height)) p = {};
    return p;
}

TEST_F(DesktopUnderXvfb, IconMenuDialogAndExit) {
    Start();
    if (IsSkipped() || HasFatalFailure()) return;
    bool ok = false;
    EXPECT_GT(g.width, 0);
    EXPECT_GT(g.y, 400) << "in the panel at the bottom";
    Shot("1-tray-icon.png");

    std::string menu = OpenMenu(g);
    ASSERT_FALSE(menu.empty()) << "the click opened no menu";
    Geometry m = GeometryOf(menu);
    EXPECT_LE(m.y + m.height, g.y + 1) << "the menu stands above the icon";
    Shot("2-tray-menu.png");

    Xdo({"key", "o"});
    std::string dialog = FirstLine(Xdo({"search", "--sync", "--onlyvisible", "--name", "^Ruv Ver.0.8$"}, &ok));
    ASSERT_TRUE(ok) << "Option opened no dialog";
    ASSERT_TRUE(GoneWithin("^Ruv menu$", 5s));
    Shot("3-options-dialog.png");
    Xdo({"windowfocus", "--sync", dialog});
    Xdo({"key", "Escape"});
    ASSERT_TRUE(GoneWithin("^Ruv Ver.0.8$", 5s)) << "Escape did not close the dialog";

    ASSERT_FALSE(OpenMenu(g).empty()) << "no menu after the dialog";
    Xdo({"key", "x"});
    std::string question = FirstLine(Xdo({"search", "--sync", "--onlyvisible", "--name", "^Ruv Ver.0.8$"}, &ok));
    ASSERT_TRUE(ok) << "Exit asked nothing";
    Shot("4-exit-question.png");
    Xdo({"windowfocus", "--sync", question});
    Xdo({"key", "y"});

    int status = -1;
    ASSERT_TRUE(ruv->WaitExit(&status, 10000));
    ruv->DrainStderr();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << ruv->stderrText();
    EXPECT_NE(ruv->stderrText().find("Ruv Ver.0.8: listening on 127.0.0.1:"), std::string::npos)
        << "the same ready line as on the console: " << ruv->stderrText();
}

// At a login Ruv often starts before the panel: it serves, says once that
// it waits, and its icon appears when the panel's tray does.
TEST_F(DesktopUnderXvfb, TheIconWaitsForAPanelStartedLater) {
    StartDisplay(Host::Tint2);
    if (IsSkipped() || HasFatalFailure()) return;
    StartRuv();
    const std::string waiting = "Ruv Ver.0.8: no notification area yet; the icon shows when a panel with one starts";
    ASSERT_TRUE(ruv->WaitForStderr(waiting)) << ruv->stderrText();
    EXPECT_NE(ruv->stderrText().find("Ruv Ver.0.8: listening on 127.0.0.1:"), std::string::npos) << ruv->stderrText();
    // The panel a few seconds later, as a session starts it.
    std::this_thread::sleep_for(3s);
    StartHost(Host::Tint2);
    if (HasFatalFailure()) return;
    FindIcon();
    if (HasFatalFailure()) return;
    EXPECT_GE(std::min(g.width, g.height), 48) << "embedded in tint2's tray: " << g.width << "x" << g.height;
    ASSERT_FALSE(OpenMenu(g).empty()) << "the late icon opens no menu";
    Xdo({"key", "Escape"});
    ruv->Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(ruv->WaitExit(&status, 10000));
    ruv->DrainStderr();
    const std::string said = ruv->stderrText();
    EXPECT_EQ(said.find(waiting), said.rfind(waiting)) << "said once: " << said;
    EXPECT_EQ(said.find("running on the console"), std::string::npos) << said;
}

// The options dialog's network group on a real display: reached by its
// access keys, taken by Enter, saved.
TEST_F(DesktopUnderXvfb, TheNetworkGroupIsTypedIntoAndSaved) {
    Start();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(OpenMenu(g).empty()) << "the click opened no menu";
    Xdo({"key", "o"});
    bool ok = false;
    std::string dialog = FirstLine(Xdo({"search", "--sync", "--onlyvisible", "--name", "^Ruv Ver.0.8$"}, &ok));
    ASSERT_TRUE(ok) << "Option opened no dialog";
    Xdo({"windowfocus", "--sync", dialog});
    // The typed pack path is not one of the three, so the field is empty.
    Xdo({"key", "alt+l"});
    Xdo({"type", RUV_TEST_DIR "/testpack_upper.so"});
    for (const auto& [key, text] : {std::pair{"alt+a", "127.0.0.1, ::1"}, std::pair{"alt+w", "10.77.0.0/24"},
                                    std::pair{"alt+d", "0"}}) {
        Xdo({"key", key, "ctrl+a", "BackSpace"});
        Xdo({"type", text});
    }
    Shot("5-network-group.png");
    Xdo({"key", "Return"});
    ASSERT_TRUE(GoneWithin("^Ruv Ver.0.8$", 5s)) << "Enter did not take the dialog's values";
    const std::string stored = testsupport::ReadFile(platform::SettingsFilePath());
    EXPECT_NE(stored.find("\"szListenAddress\"=\"127.0.0.1,::1\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"szAllowedClients\"=\"10.77.0.0/24\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"iSendPauseMs\"=dword:00000000"), std::string::npos) << stored;
    ruv->Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(ruv->WaitExit(&status, 10000));
}

// A panel of today's size: the icon fills it, drawn large rather than the
// 16-pixel one in the middle, and Stop greys the large one too.
TEST_F(DesktopUnderXvfb, ALargeTrayGetsALargeIconStopGreysIt) {
    Start(Host::Tint2);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_GE(std::min(g.width, g.height), 48) << "tint2 gave a small icon: " << g.width << "x" << g.height;
    // The panel paints when it gets round to it: look again until the
    // picture settles or a few seconds pass.
    auto settled = [this](const char* shot, auto done) {
        Picture p = Capture(g, shot);
        for (auto end = std::chrono::steady_clock::now() + 5s; !done(p) && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            p = Capture(g, shot);
        }
        return p;
    };
    const Picture serving =
        settled("6-large-tray.png", [this](const Picture& p) { return p.Darker(0x40).height() >= g.height / 2; });
    const Picture::Box black = serving.Darker(0x40);
    EXPECT_GE(black.height(), g.height / 2) << "the R is drawn at the tray's size, not at 16 pixels";
    EXPECT_GE(black.width(), g.width / 3);

    ASSERT_FALSE(OpenMenu(g).empty()) << "the click opened no menu";
    Xdo({"key", "s"});
    ASSERT_TRUE(GoneWithin("^Ruv menu$", 5s));
    const Picture stopped =
        settled("7-large-tray-stopped.png", [](const Picture& p) { return p.Darker(0x90).count == 0; });
    EXPECT_EQ(stopped.Darker(0x90).count, 0) << "nothing darker than the stopped grey";
    const Picture::Box grey = stopped.Darker(0xB0);
    EXPECT_GE(grey.height(), g.height / 2) << "the greyed R is as large";

    ruv->Signal(SIGTERM);
    int status = -1;
    ASSERT_TRUE(ruv->WaitExit(&status, 10000));
}

}  // namespace
