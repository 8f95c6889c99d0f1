// The installed tree: `cmake --install` of this build into a temporary
// prefix, the prefix moved elsewhere, and the moved ruv run end to end; then
// the Debian package CPack makes of the same build.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "testsupport/converted_text.h"
#include "testsupport/origin.h"
#include "testsupport/pack_harness.h"
#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"
#include "testsupport/tls_peer.h"

namespace {

namespace fs = std::filesystem;

constexpr char kHtmlHeader[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
const std::string kPackDir = RUV_INSTALL_PACKDIR;

// The files an install must hold, below its prefix.
const std::vector<std::string> kInstalled = {
    "bin/ruv",
    kPackDir + "/libruv.so",
    kPackDir + "/libsjmap.so",
    kPackDir + "/ruvjpn.so",
    kPackDir + "/ruvgb.so",
    kPackDir + "/ruvbig5.so",
    kPackDir + "/ruvtls.so",
    kPackDir + "/ruvimages.so",
    "share/applications/ruv.desktop",
    "share/pixmaps/ruv.xpm",
    "share/doc/ruv/README.md",
    // The README's pictures, where its links point; Debian's copyright file
    // and changelog.
    "share/doc/ruv/docs/converted-page.png",
    "share/doc/ruv/docs/tray-menu.png",
    "share/doc/ruv/copyright",
    "share/doc/ruv/changelog.gz",
    "share/man/man1/ruv.1.gz",
    "lib/systemd/user/ruv.service",
    "share/icons/hicolor/scalable/apps/ruv.svg",
#ifdef RUV_WITH_DESKTOP
    kPackDir + "/ruvdesktop.so",
#endif
};

std::string Command(const std::vector<std::string>& argv) {
    testsupport::RunResult run = testsupport::RunProgram(argv);
    EXPECT_EQ(run.exitCode, 0) << argv[0] << " " << argv.back() << ":\n" << run.output;
    return run.output;
}

bool OnPath(const std::string& program) {
    return testsupport::RunProgram({"sh", "-c", "command -v " + program}).exitCode == 0;
}

TEST(InstalledTree, MovedPrefixRunsWithItsPacks) {
    testsupport::TempHome home;
    testsupport::TempDir tmp;
    const std::string a = tmp.path() + "/a", b = tmp.path() + "/b";
    Command({RUV_CMAKE_COMMAND, "--install", RUV_BUILD_DIR, "--prefix", a});
    for (const std::string& file : kInstalled) EXPECT_TRUE(fs::is_regular_file(a + "/" + file)) << file;
    // The user unit starts the program of this install, whatever prefix
    // the build was configured with.
    const std::string unit = testsupport::ReadFile(a + "/lib/systemd/user/ruv.service");
    EXPECT_NE(unit.find("\nExecStart=" + a + "/bin/ruv --console\n"), std::string::npos) << unit;
    fs::rename(a, b);

    const std::string dynamic = Command({"readelf", "-d", b + "/bin/ruv"});
    EXPECT_NE(dynamic.find("[$ORIGIN/../" + kPackDir + "]"), std::string::npos) << dynamic;
    // Qt comes with the desktop module, loaded only for the tray, OpenSSL
    // with the TLS module.
    EXPECT_EQ(dynamic.find("libQt6"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libssl"), std::string::npos) << dynamic;
    const std::string tls = Command({"readelf", "-d", b + "/" + kPackDir + "/ruvtls.so"});
    EXPECT_NE(tls.find("[libssl.so.3]"), std::string::npos) << tls;
    // libvips with the image module.
    EXPECT_EQ(dynamic.find("libvips"), std::string::npos) << dynamic;
    const std::string images = Command({"readelf", "-d", b + "/" + kPackDir + "/ruvimages.so"});
    EXPECT_NE(images.find("[libvips.so.42]"), std::string::npos) << images;
#ifdef RUV_WITH_DESKTOP
    const std::string module = Command({"readelf", "-d", b + "/" + kPackDir + "/ruvdesktop.so"});
    EXPECT_NE(module.find("[libQt6Widgets.so.6]"), std::string::npos) << module;
#endif
    EXPECT_NE(Command({"readelf", "-d", b + "/" + kPackDir + "/ruvjpn.so"}).find("[$ORIGIN]"), std::string::npos);
    // A shared object that calls nothing still names the C library.
    EXPECT_NE(Command({"readelf", "-d", b + "/" + kPackDir + "/libsjmap.so"}).find("[libc.so.6]"), std::string::npos);
    const std::string libraries = Command({"ldd", b + "/bin/ruv"});
    EXPECT_NE(libraries.find("libruv.so => " + b + "/bin/../" + kPackDir + "/libruv.so"), std::string::npos)
        << libraries;

    // Before ruv starts, which inherits the CA store it names.
    testsupport::TestCa& ca = testsupport::TrustedTestCa();
    testsupport::RunningRuv ruv;
    ruv.UseProgram(b + "/bin/ruv");
    ruv.Start("\"tLangPack\"=\"ruvjpn.dll\"\n");
    EXPECT_NE(ruv.Stderr().find(", language pack ruvjpn.dll, "), std::string::npos) << ruv.Stderr();
    testsupport::Origin origin(kHtmlHeader + testsupport::ReadFixture("ja.sjis.html"));
    std::string answer = ruv.Get(origin.port());
    ASSERT_TRUE(answer.starts_with(kHtmlHeader)) << answer.substr(0, 300);
    EXPECT_EQ(testsupport::ReadConverted(answer.substr(sizeof kHtmlHeader - 1)),
              testsupport::ReadFixture("ja.utf8.html"));
    // An https:// origin through the TLS module of the moved tree.
    testsupport::TlsOrigin::Options secure;
    secure.leaf = ca.Issue({"tls-origin.test"}, {"127.0.0.1"});
    secure.script = testsupport::Origin::Script{{{kHtmlHeader + testsupport::ReadFixture("ja.sjis.html")}}};
    testsupport::TlsOrigin site(secure);
    const std::string authority = "127.0.0.1:" + std::to_string(site.port());
    answer = ruv.Exchange("GET https://" + authority + "/ HTTP/1.0\r\nHost: " + authority + "\r\n\r\n");
    EXPECT_TRUE(answer.starts_with(kHtmlHeader)) << answer.substr(0, 300);
    const std::string mapped = testsupport::ReadFile("/proc/" + std::to_string(ruv.pid()) + "/maps");
    EXPECT_NE(mapped.find(b + "/" + kPackDir + "/ruvtls.so"), std::string::npos) << mapped;
    ruv.Stop();

#ifdef RUV_WITH_DESKTOP
    // With a display (one no server serves: the console takes over) the
    // moved ruv loads the desktop module of its own tree.
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    testsupport::WriteRuvSettings(platform::SettingsFilePath(), port);
    testsupport::ProcessSetup setup;
    setup.path = b + "/bin/ruv";
    setup.setEnv = {{"DISPLAY", ":987"}};
    setup.unsetEnv = {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    testsupport::Process desktop(setup);
    ASSERT_TRUE(desktop.WaitForStderr(testsupport::ReadyLine(port))) << desktop.stderrText();
    const std::string maps = testsupport::ReadFile("/proc/" + std::to_string(desktop.pid()) + "/maps");
    EXPECT_NE(maps.find(b + "/" + kPackDir + "/ruvdesktop.so"), std::string::npos) << maps;
    desktop.Signal(SIGTERM);
    int status = 0;
    desktop.WaitExit(&status);
#endif
}

// The package CPack makes of this build: its files, its dependencies from
// dpkg-shlibdeps, its control fields and no maintainer scripts.
TEST(DebianPackage, HoldsTheInstallAndItsDependencies) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
        if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    testsupport::TempDir tmp;
    Command({RUV_CPACK_COMMAND, "-G", "DEB", "--config", RUV_BUILD_DIR "/CPackConfig.cmake", "-B", tmp.path()});
    std::vector<fs::path> debs;
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path());
    ASSERT_EQ(debs.size(), 1u);
    const std::string deb = debs[0].string();

    const std::string contents = Command({"dpkg-deb", "-c", deb});
    for (const std::string& file : kInstalled) EXPECT_NE(contents.find(" ./usr/" + file + "\n"), std::string::npos) << file;

    const std::string control = Command({"dpkg-deb", "-f", deb, "Package", "Section", "Maintainer", "Depends", "Recommends"});
    EXPECT_NE(control.find("Package: ruv\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Section: web\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Maintainer: Ruv developers <ruv@packages.invalid>\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Recommends: ca-certificates\n"), std::string::npos) << control;
    // Ruv's own libraries come with it; the system's are named (libssl3
    // through the TLS module).
    std::vector<std::string> packages = {"libc6", "libstdc++6", "libssl3", "zlib1g", "libbrotli1"};
#ifdef RUV_WITH_DESKTOP
    // Through the desktop module; Qt's SVG library draws the tray icon at
    // today's sizes.
    packages.insert(packages.end(), {"libqt6widgets6", "libqt6svg6"});
#endif
    for (const std::string& package : packages)
        EXPECT_NE(control.find(package), std::string::npos) << package << " missing from " << control;

    // As Debian ships them: stripped programs and libraries, and a man page
    // compressed without a name or time stamp.
    const std::string tree = tmp.path() + "/tree";
    Command({"dpkg-deb", "-x", deb, tree});
    if (OnPath("file")) {
        std::vector<std::string> files = {"bin/ruv", kPackDir + "/libruv.so", kPackDir + "/ruvjpn.so",
                                          kPackDir + "/ruvtls.so", kPackDir + "/ruvimages.so"};
#ifdef RUV_WITH_DESKTOP
        files.push_back(kPackDir + "/ruvdesktop.so");
#endif
        for (const std::string& file : files) {
            const std::string kind = Command({"file", "-b", tree + "/usr/" + file});
            EXPECT_NE(kind.find(", stripped"), std::string::npos) << file << ": " << kind;
        }
    }
    const std::string unit = testsupport::ReadFile(tree + "/usr/lib/systemd/user/ruv.service");
    EXPECT_NE(unit.find("\nExecStart=/usr/bin/ruv --console\n"), std::string::npos) << unit;
    const std::string page = testsupport::ReadFile(tree + "/usr/share/man/man1/ruv.1.gz");
    ASSERT_GE(page.size(), 10u);
    EXPECT_EQ(page.substr(0, 2), "\x1f\x8b") << "gzip";
    EXPECT_EQ(page[3] & 0x08, 0) << "no file name in the header";
    EXPECT_EQ(page.substr(4, 4), std::string(4, '\0')) << "no time stamp in the header";

    // What Debian's own check finds: no error and no warning.
    if (OnPath("lintian")) {
        testsupport::RunResult lint = testsupport::RunProgram({"lintian", "--no-cfg", deb});
        std::string complaints;
        for (std::size_t at = 0; at < lint.output.size();) {
            const std::size_t end = std::min(lint.output.find('\n', at), lint.output.size());
            const std::string line = lint.output.substr(at, end - at);
            // CPack's own ldconfig call (see below) comes only in a build
            // without the multiarch directory, never in scripts/package.sh's.
            const bool cpackLdconfig = kPackDir == "lib/ruv" && line.starts_with("W: ruv: maintscript-calls-ldconfig");
            if ((line.starts_with("E: ") || line.starts_with("W: ")) && !cpackLdconfig) complaints += line + "\n";
            at = end + 1;
        }
        EXPECT_EQ(complaints, "") << lint.output;
    }
    // The README, its pictures and Debian's files, as the package's users find them.
    const std::string doc = tree + "/usr/share/doc/ruv/";
    EXPECT_TRUE(testsupport::ReadFile(doc + "copyright")
                    .starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    const std::string changelog = Command({"sh", "-c", "gzip -dc " + doc + "changelog.gz"});
    std::string version = Command({"dpkg-deb", "-f", deb, "Version"});
    while (!version.empty() && version.back() == '\n') version.pop_back();
    EXPECT_TRUE(changelog.starts_with("ruv (" + version + ") ")) << version << ": " << changelog;
    const std::string description = Command({"dpkg-deb", "-f", deb, "Description"});
    for (const char* word : {"UTF-8", "Korean", "https://", "LAN"})
        EXPECT_NE(description.find(word), std::string::npos) << word << " missing from " << description;

    // CPack adds an ldconfig call for libraries one level below /usr/lib,
    // which the private pack directory is only in a build without the
    // multiarch library directory; the package's own build has it.
    if (kPackDir == "lib/ruv") return;
    const std::string meta = tmp.path() + "/control";
    Command({"dpkg-deb", "-e", deb, meta});
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
        EXPECT_FALSE(fs::exists(meta + "/" + script)) << script;
}

}  // namespace
