/*
 * Checks in-process how an argument list becomes a CommandLine and what the help text says about
 * the settings values. The parsing tests are tables: each row goes through Parse, which supplies
 * the program name, and the result's fields are compared with the row. The help tests search the
 * text for rows with their defaults, then collect the listed names and compare them with
 * KnownSettingsValues. No process is started and the tests share no state.
 */
#include "ruv/tray/command_line.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "ruv/tray/settings_file_check.h"

namespace {

using Action = CommandLine::Action;

// `args` is a copy, so the program name can be put in front: an empty list becomes argc 1. The
// array has no null pointer at its end, so the parser must go by argc.
CommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "ruv");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ReadsEachOption) {
    struct Case {
        std::vector<const char*> args;
        Action action;
        bool console;
        const char* settingsFile;
    };
    // Two rules show in the repeats: the last --settings wins, while the first of --help and
    // --version decides the action.
    const Case cases[] = {
        {{}, Action::Run, false, ""},
        {{"--console"}, Action::Run, true, ""},
        {{"--settings", "a.reg"}, Action::Run, false, "a.reg"},
        {{"--settings=/x/b.reg", "--console"}, Action::Run, true, "/x/b.reg"},
        {{"--settings", "a.reg", "--settings", "b.reg"}, Action::Run, false, "b.reg"},
        {{"--help"}, Action::Help, false, ""},
        {{"-h"}, Action::Help, false, ""},
        {{"--version"}, Action::Version, false, ""},
        {{"--version", "--help"}, Action::Version, false, ""},
        {{"--help", "--version"}, Action::Help, false, ""},
        // The help names the settings file it would use.
        {{"--settings", "c.reg", "--help"}, Action::Help, false, "c.reg"},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse(c.args);
        // The label is the first argument; the first row has none, and indexing an empty vector
        // would be undefined.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(c.action, line.action) << shown;
        EXPECT_EQ(c.console, line.console) << shown;
        EXPECT_EQ(c.settingsFile, line.settingsFile) << shown;
        EXPECT_EQ("", line.error) << shown;
    }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowInOneLine) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // "--help" followed by "-x" is an error, so parsing goes on after the help option.
    // "--consolex" shows that options are matched whole, not by prefix.
    const Case cases[] = {
        {{"--bogus"}, "ruv: unknown option '--bogus' (see ruv --help)"},
        {{"--help", "-x"}, "ruv: unknown option '-x' (see ruv --help)"},
        {{"--console", "page.html"}, "ruv: unexpected argument 'page.html' (see ruv --help)"},
        {{"--settings"}, "ruv: --settings needs a file name (see ruv --help)"},
        {{"--settings="}, "ruv: --settings needs a file name (see ruv --help)"},
        {{"--consolex"}, "ruv: unknown option '--consolex' (see ruv --help)"},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse(c.args);
        EXPECT_EQ(Action::Error, line.action) << c.args[0];
        EXPECT_EQ(c.error, line.error);
    }
}

TEST(CommandLine, HelpListsEveryValueWithItsDefault) {
    const std::string help = HelpText();
    // The space after each default ends the value, so "8000 " would not match 80001. The spaces
    // before it pin the column as well.
    for (const char* row : {"  bConvertPlainText   1 ", "  bUseProxy           0 ", "  szProxyServer       \"\" ",
                            "  szFontName          \"CEFONT\" ", "  iFontSize           0 ",
                            "  tLangPack           \"ruvjpn.dll\" ", "  bDebug              0 ",
                            "  bCharsetRouting     1 ", "  bHttpsOrigins       1 ",
                            "  szListenAddress     \"127.0.0.1\" ", "  iListenPort         8000 ",
                            "  szAllowedClients    \"\" ", "  iSendPauseMs        50 ", "  iMaxConnections     512 ",
                            "  iRequestTimeoutS    30 ", "  iIdleTimeoutS       300 ", "  bAccessLog          0 ",
                            "  bStatusPage         1 ", "  szProxyPort         \"\" ", "  tDefaultConnection  \"\" "})
        EXPECT_NE(std::string::npos, help.find(row)) << row << "\n" << help;
}

// The help lists exactly the values Ruv knows: none it would report as
// unknown, none it reads without saying.
TEST(CommandLine, HelpListsEveryKnownSettingsValue) {
    std::istringstream help(HelpText());
    std::set<std::string> listed;
    bool inValues = false;
    // Collecting starts after the heading and stops at the next empty row. In "  iListenPort
    // 8000" the name starts at 2 and the next space is at 13, so 11 characters are taken.
    for (std::string row; std::getline(help, row);) {
        if (row.starts_with("Settings values")) inValues = true;
        else if (row.empty()) inValues = false;
        else if (inValues) listed.insert(row.substr(2, row.find(' ', 2) - 2));
    }
    // Both calls must hand out the same container, or the two iterators would not form a range.
    const std::set<std::string> known(KnownSettingsValues().begin(), KnownSettingsValues().end());
    EXPECT_EQ(listed, known);
    EXPECT_NE(HelpText().find("  iOriginTimeoutS     60  "), std::string::npos) << HelpText();
}

}  // namespace
