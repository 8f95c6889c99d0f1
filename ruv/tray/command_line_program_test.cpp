// The real ruv program's command line, and the man page and user unit that
// describe it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace {

// `code` is optional, and the tests compare it with an optional holding the expected number, so a
// run without an exit code fails the comparison instead of being dereferenced.
struct Outcome {
    std::optional<int> code;
    std::string out;
    std::string err;
};

// Runs the built binary as a child process. gtest makes a new fixture for each test, so every test
// has a home directory of its own and no settings or logs carry over.
class CommandLineProgram : public testing::Test {
protected:
    testsupport::ProcessSetup ProgramSetup(std::vector<std::string> args) const {
        testsupport::ProcessSetup setup;
        setup.path = std::string(RUV_BIN_DIR) + "/ruv";
        setup.args = std::move(args);
        setup.collectOutput = true;
        // The XDG variables take precedence over HOME where they are set, so all four point into
        // the temporary home; otherwise values inherited from the person running the tests would
        // decide the paths.
        setup.setEnv = {{"HOME", home.path()},
                        {"XDG_CONFIG_HOME", home.path() + "/cfg"},
                        {"XDG_STATE_HOME", home.path() + "/state"},
                        {"XDG_DATA_HOME", home.path() + "/data"}};
        // Without a display variable the program has no tray to choose, even when the tests run
        // inside a desktop session.
        setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        return setup;
    }
    Outcome RunToEnd(std::vector<std::string> args) const {
        testsupport::Process ruv(ProgramSetup(std::move(args)));
        Outcome run;
        // Standard output is read before the exit code is asked for, so a child that writes more
        // than a pipe holds can finish. The error text is drained before it is copied.
        run.out = ruv.ReadOutput();
        run.code = ruv.ExitCode();
        ruv.DrainStderr();
        run.err = ruv.stderrText();
        return run;
    }

    testsupport::TempDir home;
};

// A file that cannot be opened gives an empty string, so the caller's search or comparison fails
// rather than this function.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings value names in `text`: b, i, sz or t and a capital.
std::set<std::string> ValueNames(const std::string& text) {
    // The capital must be followed by at least one more letter and the word must end there:
    // "iListenPort" and "szFontName" match, "bash" does not. The regex is static so that it is
    // built once.
    static const std::regex name(R"(\b(b|i|sz|t)[A-Z][A-Za-z]+\b)");
    std::set<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) names.insert(it->str());
    return names;
}

// The result includes `from` and stops before `to`: with "[" and "]", "a [x] b" gives "[x". The
// search for `to` starts behind `from`, so the opening marker cannot end its own section. Without
// `from` the result is empty; without `to` it runs to the end of the text.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "";
    const std::size_t stop = text.find(to, start + from.size());
    return text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

// Output of a shell command with its standard error, and its status.
std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    // A count of zero means end of output or a read error. pclose then gives the raw wait status,
    // not the exit code (exit 1 is 256 on Linux), so callers only compare it with 0.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    *status = ::pclose(pipe);
    return out;
}

// `command -v` is built into the shell and needs no other tool. The name goes into the command
// unquoted, so pass plain program names only.
bool OnPath(const std::string& program) {
    int status = 0;
    Shell("command -v " + program, &status);
    return status == 0;
}

TEST_F(CommandLineProgram, HelpNamesTheFilesSignalsAndValues) {
    const Outcome run = RunToEnd({"--help"});
    EXPECT_EQ(std::optional<int>(0), run.code);
    EXPECT_EQ("", run.err);
    // The three paths lie in the temporary home, which shows that the help resolves them from the
    // environment at run time.
    for (const std::string& part :
         std::vector<std::string>{"Usage: ruv [--console] [--settings FILE]", "--version", home.path() + "/cfg/ruv/ruv.reg",
          home.path() + "/state/ruv/ruvlog.txt", home.path() + "/state/ruv/access.log", "SIGTERM", "SIGINT",
          "SIGHUP"})
        EXPECT_NE(std::string::npos, run.out.find(part)) << part << "\n" << run.out;
    // Names are counted once however often the section repeats them. Adding or removing a settings
    // value means changing this number and the one in the man page test.
    EXPECT_EQ(22u, ValueNames(Between(run.out, "Settings values", "Exit status")).size()) << run.out;
}

TEST_F(CommandLineProgram, HelpShowsTheSettingsFileGiven) {
    const Outcome rel = RunToEnd({"--settings", "other.reg", "--help"});
    // The child is expected to share the test's working directory: started in /tmp/t, the help
    // must show /tmp/t/other.reg, so a relative name is made absolute.
    char cwd[4096];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
    EXPECT_NE(std::string::npos, rel.out.find("settings    " + std::string(cwd) + "/other.reg\n")) << rel.out;
    EXPECT_EQ(std::string::npos, rel.out.find("/cfg/ruv/ruv.reg")) << rel.out;
}

TEST_F(CommandLineProgram, VersionNamesTheProductAndTheBuild) {
    const Outcome run = RunToEnd({"--version"});
    EXPECT_EQ(std::optional<int>(0), run.code);
    // rfind with position 0 can only match at the very start, so a result of 0 means "begins
    // with".
    EXPECT_EQ(0u, run.out.rfind("Ruv Ver.0.8 (build " RUV_PROJECT_VERSION, 0)) << run.out;
    EXPECT_EQ(1, std::count(run.out.begin(), run.out.end(), '\n')) << run.out;
}

TEST_F(CommandLineProgram, AWrongCommandLineIsOneLineAndTwo) {
    // The cases are an unknown option, a missing value, a stray argument after a valid option, and
    // an option that Qt itself would understand but ruv refuses.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus"}, {"--settings"}, {"--console", "extra"}, {"-platform", "xcb"}}) {
        const Outcome run = RunToEnd(args);
        EXPECT_EQ(std::optional<int>(2), run.code) << args[0];
        EXPECT_EQ("", run.out) << args[0];
        EXPECT_EQ(0u, run.err.rfind("ruv: ", 0)) << run.err;
        EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
    }
}

TEST_F(CommandLineProgram, ServesWithTheGivenSettingsFile) {
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    const std::string file = home.path() + "/elsewhere/my.reg";
    testsupport::WriteRuvSettings(file, port);
    testsupport::ProcessSetup setup = ProgramSetup({"--console", "--settings", file});
    // This run keeps serving until it is signalled, and the test follows it through standard error
    // alone.
    setup.collectOutput = false;
    testsupport::Process ruv(setup);
    // The free port is written only in the given file, so a ready line with that port shows the
    // file was really read.
    ASSERT_TRUE(ruv.WaitForStderr(testsupport::ReadyLine(port))) << ruv.stderrText();
    EXPECT_TRUE(ruv.WaitForStderr("settings " + file + "\n")) << ruv.stderrText();
    ruv.Signal(SIGTERM);
    EXPECT_EQ(std::optional<int>(0), ruv.ExitCode());
}

TEST_F(CommandLineProgram, ManPageRendersAndListsHelpsValues) {
    const std::string page = std::string(RUV_SOURCE_DIR) + "/dist/ruv.1";
    if (!OnPath("groff")) GTEST_SKIP() << "no groff";
    int status = 0;
    const std::string warnings = Shell("groff -man -ww -Tutf8 '" + page + "' >/dev/null", &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("", warnings);

    const std::set<std::string> inHelp = ValueNames(Between(RunToEnd({"--help"}).out, "Settings values", "Exit status"));
    const std::set<std::string> inPage = ValueNames(Between(ReadFile(page), ".SH SETTINGS", "\n.SH "));
    EXPECT_EQ(inHelp, inPage);
    // The count also guards the comparison above: if the section headings changed, Between would
    // return nothing for both texts and two empty sets would be equal.
    EXPECT_EQ(22u, inPage.size());

    // And the README's table of settings names the same values.
    std::set<std::string> inReadme;
    std::istringstream readme(Between(ReadFile(std::string(RUV_SOURCE_DIR) + "/README.md"), "## Settings", "\n## "));
    // Only rows opening with a backquoted name count, and each is cut at its first " | ", so "|
    // `iListenPort` | 8000 |" leaves just the first cell. Names mentioned in the other cells are
    // not picked up.
    for (std::string row; std::getline(readme, row);)
        if (row.starts_with("| `")) inReadme.merge(ValueNames(row.substr(0, row.find(" | "))));
    EXPECT_EQ(inHelp, inReadme);
}

TEST_F(CommandLineProgram, UserUnitStartsTheInstalledConsole) {
    const std::string unit = ReadFile(RUV_UNIT_FILE);
    // The newlines on both sides make each of these a match of a whole line, so a longer value or
    // a commented-out key does not pass.
    EXPECT_NE(std::string::npos, unit.find("\nExecStart=" RUV_INSTALLED_PROGRAM " --console\n")) << unit;
    EXPECT_NE(std::string::npos, unit.find("\nRestart=on-failure\n")) << unit;
    EXPECT_NE(std::string::npos, unit.find("\nWantedBy=default.target\n")) << unit;
    if (!OnPath("systemd-analyze")) GTEST_SKIP() << "no systemd-analyze";
    // The installed program may not be there yet: verify a copy that names
    // the one just built.
    std::string copy = unit;
    // sizeof counts the literal's terminating zero, hence the minus one.
    copy.replace(copy.find(RUV_INSTALLED_PROGRAM), sizeof RUV_INSTALLED_PROGRAM - 1, std::string(RUV_BIN_DIR) + "/ruv");
    const std::string file = home.path() + "/ruv.service";
    // The unnamed stream is closed at the end of this statement, so the text is on file before
    // systemd-analyze reads it.
    std::ofstream(file) << copy;
    // A runtime directory of its own: the test may run outside a login.
    const std::string runtime = home.path() + "/run";
    // A runtime directory has to be accessible to its owner only, hence mode 0700.
    ASSERT_EQ(0, ::mkdir(runtime.c_str(), 0700));
    int status = 0;
    const std::string out =
        Shell("XDG_RUNTIME_DIR='" + runtime + "' systemd-analyze verify --user --man=no '" + file + "'", &status);
    EXPECT_EQ(0, status) << out;
    EXPECT_EQ("", out) << "a warning, such as an unknown key";
}

}  // namespace
