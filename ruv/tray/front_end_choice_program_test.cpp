// The real ruv's choice of front end, seen in what it maps: the console,
// --help, --version and a service map no Qt or X11 library; a display
// without --console maps the desktop module; a missing module leaves the
// console and one line saying so.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace {

namespace fs = std::filesystem;

// A display that no X server serves: the desktop front end, when loaded,
// finds no notification area there and leaves the console.
constexpr char kNoSuchDisplay[] = ":987";
const std::vector<std::string> kGuiLibraries = {"libQt6", "libX11", "libxcb", "ruvdesktop.so"};

std::string GuiLibraryIn(const std::string& text) {
    for (const std::string& name : kGuiLibraries)
        if (text.find(name) != std::string::npos) return name;
    return {};
}

class FrontEndChoice : public ::testing::Test {
protected:
    // Starts `program` and waits for its ready line; the maps of the
    // running process, or "" when it did not get ready.
    std::string MapsOnceReady(const std::string& program, std::vector<std::string> args, bool display) {
        testsupport::WriteRuvSettings(platform::SettingsFilePath(), port);
        testsupport::ProcessSetup setup;
        setup.path = program;
        setup.args = std::move(args);
        setup.unsetEnv = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        if (display) {
            setup.setEnv = {{"DISPLAY", kNoSuchDisplay}};
        } else {
            setup.unsetEnv.push_back("DISPLAY");
        }
        ruv = std::make_unique<testsupport::Process>(setup);
        if (!ruv->WaitForStderr(testsupport::ReadyLine(port))) return {};
        return testsupport::ReadFile("/proc/" + std::to_string(ruv->pid()) + "/maps");
    }
    void Stop() {
        if (!ruv) return;
        ruv->Signal(SIGTERM);
        int status = 0;
        ruv->WaitExit(&status);
        ruv.reset();
    }
    void TearDown() override { Stop(); }

    testsupport::TempHome home;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    std::unique_ptr<testsupport::Process> ruv;
};

TEST_F(FrontEndChoice, TheConsoleMapsNoQtNorX11) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool display;
    };
    const Case cases[] = {
        {"--console with a display", {"--console"}, true},
        {"--console, as the systemd units start it", {"--console"}, false},
        {"no display", {}, false},
    };
    for (const Case& c : cases) {
        const std::string maps = MapsOnceReady(RUV_BIN_DIR "/ruv", c.args, c.display);
        ASSERT_FALSE(maps.empty()) << c.what << ": ruv did not get ready: " << ruv->stderrText();
        EXPECT_NE(maps.find("/libruv.so"), std::string::npos) << c.what << ":\n" << maps;
        EXPECT_EQ(GuiLibraryIn(maps), "") << c.what << ":\n" << maps;
        Stop();
    }
}

// The loader lists every object it maps; these two never reach the front end.
TEST_F(FrontEndChoice, HelpAndVersionMapNoQtNorX11) {
    for (const char* option : {"--help", "--version"}) {
        testsupport::ProcessSetup setup;
        setup.path = RUV_BIN_DIR "/ruv";
        setup.args = {option};
        setup.collectOutput = true;
        setup.setEnv = {{"DISPLAY", kNoSuchDisplay}, {"LD_DEBUG", "files"}};
        testsupport::Process run(setup);
        run.ReadOutput();
        EXPECT_EQ(run.ExitCode(), 0) << option;
        run.DrainStderr();
        const std::string& loaded = run.stderrText();
        EXPECT_NE(loaded.find("libruv.so"), std::string::npos) << option << ": no loader trace:\n" << loaded;
        EXPECT_EQ(GuiLibraryIn(loaded), "") << option << ":\n" << loaded;
    }
}

#ifdef RUV_WITH_DESKTOP
TEST_F(FrontEndChoice, ADisplayMapsTheDesktopModule) {
    const std::string maps = MapsOnceReady(RUV_BIN_DIR "/ruv", {}, true);
    ASSERT_FALSE(maps.empty()) << "ruv did not get ready: " << ruv->stderrText();
    EXPECT_NE(maps.find(RUV_BIN_DIR "/ruvdesktop.so"), std::string::npos) << maps;
    EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos) << maps;
    EXPECT_EQ(ruv->stderrText().find("no desktop front end"), std::string::npos) << ruv->stderrText();
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A packager's tree without the module: ruv still runs, on the console.
TEST_F(FrontEndChoice, AMissingModuleMeansConsoleSaidOnce) {
    testsupport::TempDir tree;
    for (const auto& entry : fs::directory_iterator(RUV_BIN_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == "ruv" || (name.ends_with(".so") && name != "ruvdesktop.so"))
            fs::copy_file(entry.path(), tree.path() + "/" + name);
    }
    const std::string maps = MapsOnceReady(tree.path() + "/ruv", {}, true);
    ASSERT_FALSE(maps.empty()) << "ruv did not get ready: " << ruv->stderrText();
    EXPECT_EQ(GuiLibraryIn(maps), "") << maps;
    const std::string said = ruv->stderrText();
    EXPECT_EQ(Count(said, "desktop front end"), 1u) << said;
    EXPECT_TRUE(said.starts_with("Ruv Ver.0.8: no desktop front end (" + tree.path() + "/ruvdesktop.so: "))
        << said;
    EXPECT_NE(said.find("), running on the console\n"), std::string::npos) << said;
}
#else
TEST_F(FrontEndChoice, NoDesktopBuildIgnoresTheDisplay) {
    const std::string maps = MapsOnceReady(RUV_BIN_DIR "/ruv", {}, true);
    ASSERT_FALSE(maps.empty()) << "ruv did not get ready: " << ruv->stderrText();
    EXPECT_EQ(GuiLibraryIn(maps), "") << maps;
    EXPECT_EQ(ruv->stderrText().find("desktop"), std::string::npos) << ruv->stderrText();
}
#endif

}  // namespace
