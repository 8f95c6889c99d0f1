// The settings store: the first start, partial and damaged files, the
// limits of every text, a round trip through the file, and what a file
// with a wrong section or unknown values reports.
#include "ruv/tray/settings_store.h"
#include "ruv/engine/service_settings.h"
#include "ruv/tray/settings_file_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "libruv.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/settings.h"
#include "testsupport/support.h"

namespace {

// Makes a fixed UTF-16 field comparable and printable as a string. The length is looked for within
// `room` units, so `room` must be the constant that belongs to that field.
std::u16string Wide(const char16_t* field, std::size_t room) {
    return std::u16string(field, platform::WideLength(field, room));
}

// The base of every test here. GoogleTest builds a new fixture object for each test, so the home
// and its file start afresh, but the settings record, the service values, the problem list and the
// send pause belong to the process and outlive a test. That is why tests that cause problem lines
// clear them before they end.
class SettingsStore : public ::testing::Test {
protected:
    // Declared before `file` on purpose: members are initialised in declaration order, and
    // SettingsFilePath() must be asked once the temporary home is in place.
    testsupport::TempHome home;
    std::string file = platform::SettingsFilePath();

    // Replaces the whole file with the REGEDIT4 header, Ruv's key and the given lines, so a loop
    // can call it once per case. The caller ends every line with its own newline; an empty string
    // gives a key without values.
    void WriteKey(const std::string& lines) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        testsupport::WriteFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n" + lines);
    }
    // Hands out a copy, so a test can check many fields of one state without holding
    // SettingsMutex().
    static Settings Now() { return CopySettings(); }
};

// No file exists in the fresh home, so InitSettings() has to take the path that creates the store.
// The whole text is compared, which fixes the order of the values, the eight-digit dwords and the
// closing blank line, and also shows that no value beyond the nine slips in.
TEST_F(SettingsStore, FirstStartWritesTheNineDefaults) {
    // Set to 1 first, so that the 0 checked at the end can only come from InitSettings() and not
    // from the flag's earlier state.
    serviceStopped.store(1);
    InitSettings();
    EXPECT_EQ(testsupport::ReadFile(file),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n"
              "\"bConvertPlainText\"=dword:00000001\n"
              "\"bUseProxy\"=dword:00000000\n"
              "\"szProxyServer\"=\"\"\n"
              "\"szProxyPort\"=\"\"\n"
              "\"szFontName\"=\"CEFONT\"\n"
              "\"iFontSize\"=dword:00000000\n"
              "\"tDefaultConnection\"=\"\"\n"
              "\"tLangPack\"=\"ruvjpn.dll\"\n"
              "\"bDebug\"=dword:00000000\n\n");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file-type bits of st_mode and leaves the permissions: the owner may read
    // and write, group and others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Settings s = Now();
    EXPECT_EQ(s.bConvertPlainText, 1);
    EXPECT_EQ(s.bUseProxy, 0);
    EXPECT_STREQ(s.szProxyServer, "");
    EXPECT_STREQ(s.szProxyPort, "");
    EXPECT_STREQ(s.szFontName, "CEFONT");
    // Counts bytes without the terminator. The length is stored beside the name, so both must
    // change together; the tests check them as a pair.
    EXPECT_EQ(s.fontNameLength, 6);
    EXPECT_EQ(s.iFontSize, 0);
    EXPECT_EQ(Wide(s.tDefaultConnection, SETTINGS_CONNECTION_ROOM), u"");
    EXPECT_EQ(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
    EXPECT_EQ(s.bDebug, 0);
    EXPECT_EQ(serviceStopped.load(), 0) << "every start begins serving";
}

// A partial file is enough: values it lacks come from the defaults, and a line that cannot be
// parsed is passed over without losing the values after it. A start that finds a file must not
// complete or tidy it, since a person may have edited it.
TEST_F(SettingsStore, MissingValuesKeepDefaultsFileNotRewritten) {
    WriteKey("\"iFontSize\"=dword:00000003\n"
             "this line cannot be parsed\n"
             "\"szFontName\"=\"Arial Unicode MS\"\n"
             "\"bConvertPlainText\"=dword:0000000\n");  // 7 digits still count
    const std::string before = testsupport::ReadFile(file);
    InitSettings();
    EXPECT_EQ(testsupport::ReadFile(file), before);
    Settings s = Now();
    EXPECT_EQ(s.iFontSize, 3);
    EXPECT_STREQ(s.szFontName, "Arial Unicode MS");
    EXPECT_EQ(s.fontNameLength, 16);
    // The default is 1, so a 0 here shows that the seven-digit dword was read and not skipped.
    EXPECT_EQ(s.bConvertPlainText, 0);
    EXPECT_EQ(s.bUseProxy, 0);
    EXPECT_EQ(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
}

// Calls LoadSettings() directly because InitSettings() would put the defaults in the record and
// create the file, hiding both things checked here.
TEST_F(SettingsStore, LoadWithoutAFileChangesNothing) {
    {
        // The block releases the lock before LoadSettings() runs. One thread must not lock a
        // std::mutex twice, so calls that may take the lock themselves stay outside.
        std::lock_guard<std::mutex> lock(SettingsMutex());
        SetDefaultSettings(settings);
        // Any value but the default 0 would do: a load that reset the record before finding no
        // file would turn this 5 back into 0.
        settings.iFontSize = 5;
    }
    EXPECT_EQ(LoadSettings(), 0);
    EXPECT_EQ(Now().iFontSize, 5);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Texts within the load limit but longer than their field are shortened, not refused. The font
// name of 40 bytes keeps 31 and the connection name of 100 units keeps 63, each leaving a place
// for the terminator. The port field stops after 9 bytes because a fourth 3-byte character would
// not fit whole, and half a character would be broken UTF-8.
TEST_F(SettingsStore, TextsAreCutToFieldsAtCharacterBoundaries) {
    const std::string forty(40, 'F');
    // 11 characters of 3 bytes each: the port field keeps 3 of them (9 bytes).
    WriteKey("\"szFontName\"=\"" + forty + "\"\n"
             "\"szProxyPort\"=\"日本語日本語日本語日本\"\n"
             "\"tDefaultConnection\"=\"" + std::string(100, 'c') + "\"\n");
    InitSettings();
    Settings s = Now();
    EXPECT_EQ(std::string(s.szFontName), forty.substr(0, 31));
    // The length must be that of the shortened name, 31, not the 40 bytes the file held.
    EXPECT_EQ(s.fontNameLength, 31);
    EXPECT_STREQ(s.szProxyPort, "日本語");
    EXPECT_EQ(Wide(s.tDefaultConnection, SETTINGS_CONNECTION_ROOM), std::u16string(63, u'c'));
}

// The load limit counts UTF-16 bytes and comes before any cutting to the field. The pack name has
// 1 + 258 = 259 characters, with the terminator 260 units or 520 bytes, and loads in full. The
// server has 260 characters, so (260 + 1) * 2 = 522 bytes, and is left out.
TEST_F(SettingsStore, ATextOfMoreThan520BytesIsNotLoaded) {
    // 259 characters and the terminator are 520 bytes of UTF-16: the limit.
    WriteKey("\"tLangPack\"=\"/" + std::string(258, 'p') + "\"\n"
             "\"szProxyServer\"=\"" + std::string(260, 's') + "\"\n"
             "\"szFontName\"=\"" + std::string(300, 'f') + "\"\n");
    InitSettings();
    Settings s = Now();
    EXPECT_EQ(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM), u"/" + std::u16string(258, u'p'));
    EXPECT_STREQ(s.szProxyServer, "") << "522 bytes: not loaded";
    // 300 characters exceed the limit, so the default stays. A name of 40 characters, by contrast,
    // is loaded and cut to 31: a text past the limit is ignored whole instead of being shortened.
    EXPECT_STREQ(s.szFontName, "CEFONT");
    EXPECT_EQ(s.fontNameLength, 6);
}

// An empty text has the right type, so it loads without complaint; the pack name is filled in
// afterwards, in the record alone. The file is compared before and after because the person's
// empty value must stay there.
TEST_F(SettingsStore, AnEmptyPackNameIsJapaneseInMemoryOnly) {
    WriteKey("\"tLangPack\"=\"\"\n");
    const std::string before = testsupport::ReadFile(file);
    InitSettings();
    EXPECT_EQ(Wide(Now().tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
    EXPECT_EQ(testsupport::ReadFile(file), before);
}

// Gives all nine fields a value that differs from its default, saves, wipes the record and starts
// again. Anything that fails to reach the file or to come back shows up as a default.
TEST_F(SettingsStore, SaveThenAFreshStartRoundTripsEveryValue) {
    InitSettings();
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        settings.bConvertPlainText = 0;
        settings.bUseProxy = 1;
        platform::CopyUtf8Cut("proxy.example.com", settings.szProxyServer, sizeof settings.szProxyServer);
        platform::CopyUtf8Cut("8080", settings.szProxyPort, sizeof settings.szProxyPort);
        // Goes through SetFontName() so that fontNameLength follows the name. The text needs both
        // quoting and UTF-8: quotes and a backslash must be escaped in the file and restored on
        // reading. It takes 6 + 1 + 12 + 1 + 8 + 1 + 1 = 30 bytes, just inside the 31 the field
        // can hold, so no cut disturbs the comparison.
        SetFontName(settings, "ＭＳ ゴシック \"quoted\" \\");
        settings.iFontSize = 4;
        platform::CopyWideCut(u"Büro \"Wi-Fi\"", settings.tDefaultConnection, SETTINGS_CONNECTION_ROOM);
        platform::CopyWideCut(u"/opt/ruv/ruvgb.dll", settings.tLangPack, SETTINGS_LANG_PACK_ROOM);
        settings.bDebug = 1;
    }
    // Taken before the save, as the record is overwritten below; the font name and its length are
    // later compared with this copy.
    const Settings saved = Now();
    ASSERT_EQ(SaveSettings(), 1);

    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        // Without this reset the checks below would pass on values still in memory, even if the
        // file had been written wrongly.
        SetDefaultSettings(settings);
    }
    InitSettings();
    Settings s = Now();
    EXPECT_EQ(s.bConvertPlainText, 0);
    EXPECT_EQ(s.bUseProxy, 1);
    EXPECT_STREQ(s.szProxyServer, "proxy.example.com");
    EXPECT_STREQ(s.szProxyPort, "8080");
    EXPECT_STREQ(s.szFontName, saved.szFontName);
    EXPECT_EQ(s.fontNameLength, saved.fontNameLength);
    EXPECT_EQ(s.iFontSize, 4);
    EXPECT_EQ(Wide(s.tDefaultConnection, SETTINGS_CONNECTION_ROOM), u"Büro \"Wi-Fi\"");
    EXPECT_EQ(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM), u"/opt/ruv/ruvgb.dll");
    EXPECT_EQ(s.bDebug, 1);
}

TEST_F(SettingsStore, SaveFailsWhereNoFileCanBeMade) {
    // The configuration folder itself is made, so the one obstacle is its entry `ruv`: a plain
    // file there means that neither the folder of that name nor ruv.reg inside it can be created.
    std::filesystem::create_directories(platform::ConfigHome());
    testsupport::WriteFile(platform::ConfigHome() + "/ruv", "a file where the folder should be");
    // Called before InitSettings() to check the return value by itself: 0 says that the store
    // could be neither opened nor created.
    EXPECT_EQ(SaveSettings(), 0);
    InitSettings();  // the defaults stay in force, nothing is reported
    EXPECT_STREQ(Now().szFontName, "CEFONT");
}

TEST_F(SettingsStore, DebugOneSwitchesTheLogOnAtStart) {
    WriteKey("\"bDebug\"=dword:00000001\n");
    InitSettings();
    // The return value is the number of bytes logged, 6 for this word. The file is then compared
    // whole, so the text must arrive without a prefix, a time or a line end.
    EXPECT_EQ(WriteLogStr("logged"), 6);
    EXPECT_EQ(testsupport::ReadFile(platform::LogFilePath()), "logged");
}

// Both lines must leave the log off, for different reasons: the first is a valid 0, the second has
// the wrong type and so takes the default 0. With the log off, a write returns 0 and does not even
// create the file.
TEST_F(SettingsStore, DebugZeroOrWrittenAsTextLeavesTheLogOff) {
    for (const char* line : {"\"bDebug\"=dword:00000000\n", "\"bDebug\"=\"1\"\n"}) {
        SCOPED_TRACE(line);
        WriteKey(line);
        InitSettings();
        EXPECT_EQ(WriteLogStr("not logged"), 0);
        EXPECT_FALSE(std::filesystem::exists(platform::LogFilePath()));
    }
    // The text "1" has left a problem line in the list shared by the whole process; clearing it
    // keeps it out of later tests.
    ClearSettingProblems();
}

// A value of the wrong type or out of its range takes its default, with one
// line naming the value, what the file held and what is used instead. Valid
// dwords stay as stored: a flag's any dword, iFontSize's 0 to 7.
TEST_F(SettingsStore, AWrongTypeOrRangeTakesTheDefaultWithALine) {
    // The helpers up to `port` each build a function without arguments that gives one value as
    // text, so that a single table can check fields of different types. They copy the record when
    // called, not when built, and therefore see the state after InitSettings().
    auto number = [](std::int32_t Settings::*field) { return [field] { return std::to_string(CopySettings().*field); }; };
    // The array size is part of a member pointer's type, so this helper takes only fields of
    // SETTINGS_PROXY_SERVER_ROOM bytes. The port and the font name have readers of their own
    // below.
    auto utf8 = [](char (Settings::*field)[SETTINGS_PROXY_SERVER_ROOM]) {
        return [field] { return std::string(CopySettings().*field); };
    };
    // Generic because the UTF-16 fields differ in size; the caller passes the matching room with
    // the field.
    auto wide = [](auto field, std::size_t room) {
        return [field, room] { return platform::Utf16ToUtf8(Wide(CopySettings().*field, room)); };
    };
    // For values that are read through a function returning bool instead of a field of a record.
    auto flag = [](bool (*read)()) { return [read] { return std::string(read() ? "on" : "off"); }; };
    auto service = [](auto field) { return [field] { return std::string(CopyServiceSettings().*field); }; };
    auto serviceNumber = [](auto field) { return [field] { return std::to_string(CopyServiceSettings().*field); }; };
    // Joins name and length, as in "CEFONT/6", so that a default name left with an old length
    // fails the comparison.
    auto fontName = [] { return std::string(CopySettings().szFontName) + "/" + std::to_string(CopySettings().fontNameLength); };
    auto port = [] { return std::string(CopySettings().szProxyPort); };
    // A dword is judged as an unsigned number: ffffffff is reported for iFontSize as 4294967295. A
    // flag accepts the same bits and its signed field then reads -1. The flag value 00000100 must
    // come out as 256, which shows that more than the lowest byte is kept. Control characters in a
    // reported text become "?", and text beyond 80 bytes ends in "...", so a report stays on one
    // line.
    const struct {
        std::string line;
        std::function<std::string()> read;
        std::string value;
        std::string problem;  // "": none
    } cases[] = {
        {"\"iFontSize\"=\"3\"", number(&Settings::iFontSize), "0", "iFontSize: \"3\" is text, not a dword:; using 0"},
        {"\"iFontSize\"=\"7\"", number(&Settings::iFontSize), "0", "iFontSize: \"7\" is text, not a dword:; using 0"},
        {"\"iFontSize\"=dword:00000009", number(&Settings::iFontSize), "0", "iFontSize: 9 is not a number from 0 to 7; using 0"},
        {"\"iFontSize\"=dword:00000008", number(&Settings::iFontSize), "0", "iFontSize: 8 is not a number from 0 to 7; using 0"},
        {"\"iFontSize\"=dword:ffffffff", number(&Settings::iFontSize), "0",
         "iFontSize: 4294967295 is not a number from 0 to 7; using 0"},
        {"\"iFontSize\"=dword:00000007", number(&Settings::iFontSize), "7", ""},
        {"\"iFontSize\"=dword:00000000", number(&Settings::iFontSize), "0", ""},
        {"\"bConvertPlainText\"=\"0\"", number(&Settings::bConvertPlainText), "1",
         "bConvertPlainText: \"0\" is text, not a dword:; using 1"},
        {"\"bConvertPlainText\"=dword:ffffffff", number(&Settings::bConvertPlainText), "-1", ""},
        {"\"bUseProxy\"=\"1\"", number(&Settings::bUseProxy), "0", "bUseProxy: \"1\" is text, not a dword:; using 0"},
        {"\"bUseProxy\"=dword:00000002", number(&Settings::bUseProxy), "2", ""},
        {"\"bDebug\"=\"1\"", number(&Settings::bDebug), "0", "bDebug: \"1\" is text, not a dword:; using 0"},
        {"\"bDebug\"=\"\"", number(&Settings::bDebug), "0", "bDebug: \"\" is text, not a dword:; using 0"},
        {"\"bDebug\"=dword:00000100", number(&Settings::bDebug), "256", ""},
        // The text as a line can show it.
        {"\"iFontSize\"=\"3\\n<b>\"", number(&Settings::iFontSize), "0", "iFontSize: \"3?<b>\" is text, not a dword:; using 0"},
        {"\"iFontSize\"=\"" + std::string(90, '3') + "\"", number(&Settings::iFontSize), "0",
         "iFontSize: \"" + std::string(80, '3') + "...\" is text, not a dword:; using 0"},
        // Texts written as numbers.
        {"\"szProxyServer\"=dword:00000041", utf8(&Settings::szProxyServer), "",
         "szProxyServer: dword:00000041 is a number, not text; using \"\""},
        {"\"szProxyPort\"=dword:00001f90", port, "", "szProxyPort: dword:00001f90 is a number, not text; using \"\""},
        {"\"szFontName\"=dword:00000005", fontName, "CEFONT/6",
         "szFontName: dword:00000005 is a number, not text; using \"CEFONT\""},
        {"\"tDefaultConnection\"=dword:00000001", wide(&Settings::tDefaultConnection, SETTINGS_CONNECTION_ROOM), "",
         "tDefaultConnection: dword:00000001 is a number, not text; using \"\""},
        {"\"tLangPack\"=dword:00000001", wide(&Settings::tLangPack, SETTINGS_LANG_PACK_ROOM), "ruvjpn.dll",
         "tLangPack: dword:00000001 is a number, not text; using \"ruvjpn.dll\""},
        // The values beyond the nine behave alike.
        {"\"bCharsetRouting\"=\"0\"", flag(CharsetRouting), "on", "bCharsetRouting: \"0\" is text, not a dword:; using 1"},
        {"\"bHttpsOrigins\"=\"0\"", flag(HttpsOrigins), "on", "bHttpsOrigins: \"0\" is text, not a dword:; using 1"},
        {"\"bHttpsOrigins\"=dword:00000002", flag(HttpsOrigins), "on", ""},
        {"\"bAccessLog\"=\"1\"", [] { return std::string(CopyServiceSettings().accessLog ? "on" : "off"); }, "off",
         "bAccessLog: \"1\" is text, not a dword:; using 0"},
        {"\"bStatusPage\"=\"0\"", [] { return std::string(CopyServiceSettings().statusPage ? "on" : "off"); }, "on",
         "bStatusPage: \"0\" is text, not a dword:; using 1"},
        {"\"szListenAddress\"=dword:7f000001", service(&ServiceSettings::listenAddress), "127.0.0.1",
         "szListenAddress: dword:7f000001 is a number, not text; using \"127.0.0.1\""},
        {"\"szAllowedClients\"=dword:00000001", service(&ServiceSettings::allowedClients), "",
         "szAllowedClients: dword:00000001 is a number, not text; using \"\""},
        {"\"iListenPort\"=\"8001\"", [] { return std::to_string(ListenPort()); }, "8000",
         "iListenPort: \"8001\" is text, not a dword:; using 8000"},
        {"\"iSendPauseMs\"=\"0\"", serviceNumber(&ServiceSettings::sendPauseMs), "50",
         "iSendPauseMs: \"0\" is text, not a dword:; using 50"},
        {"\"iRequestTimeoutS\"=dword:00000000", serviceNumber(&ServiceSettings::requestTimeoutS), "30",
         "iRequestTimeoutS: 0 is not a number from 1 to 3600; using 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The list grows from load to load, so it is emptied before each case; otherwise the exact
        // comparison below would also see the lines of earlier cases.
        ClearSettingProblems();
        WriteKey(c.line + "\n");
        const std::string before = testsupport::ReadFile(file);
        InitSettings();
        EXPECT_EQ(c.read(), c.value);
        // Compares the complete list: a valid value must leave it empty, and a wrong one must give
        // one line, not two.
        EXPECT_EQ(SettingProblems(), c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.problem});
        EXPECT_EQ(testsupport::ReadFile(file), before) << "the file is never rewritten for it";
    }

    // The default, not what the record held before the load.
    WriteKey("\"iFontSize\"=\"3\"\n");
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        // A 5 in the record before the load tells the outcomes apart: keeping the old value would
        // give 5, taking the default gives 0. LoadSettings() is called directly, since
        // InitSettings() would set the defaults first and make both look alike.
        settings.iFontSize = 5;
    }
    ASSERT_EQ(LoadSettings(), 1);
    EXPECT_EQ(CopySettings().iFontSize, 0);

    // Every value Ruv reads, named or not above: a b or i value written as
    // text, and any other written as dword:, gives one line of that form.
    for (std::string_view name : KnownSettingsValues()) {
        SCOPED_TRACE(name);
        // The first letter decides the type: b and i are dwords, all other names are texts. A name
        // added to KnownSettingsValues() has to follow this rule, or this loop writes it with its
        // right type and finds no problem line.
        const bool isNumber = name[0] == 'b' || name[0] == 'i';
        ClearSettingProblems();
        // Writes the value with the opposite type on purpose, a quoted "1" for a number and a
        // dword for a text.
        WriteKey("\"" + std::string(name) + "\"=" + (isNumber ? "\"1\"" : "dword:00000001") + "\n");
        InitSettings();
        const std::vector<std::string> problems = SettingProblems();
        // Fatal, because the next check reads problems[0], which does not exist in an empty list.
        ASSERT_EQ(problems.size(), 1u);
        // Compares only the beginning of the line, as the default after "using" differs from value
        // to value.
        EXPECT_TRUE(problems[0].starts_with(std::string(name) + (isNumber ? ": \"1\" is text, not a dword:; using "
                                                                          : ": dword:00000001 is a number, not text; using \"")))
            << problems[0];
    }
    ClearSettingProblems();
}

// iListenPort is read at start and only a dword from 1 to 65535 counts; a
// save leaves it where the user put it and never adds it.
TEST_F(SettingsStore, ListenPortIsADwordTo65535Else8000) {
    // The ends of the range and their neighbours: 0000ffff is 65535 and counts, 00010000 is 65536
    // and does not. The range has to be checked before the number is narrowed to 16 bits: ffffffff
    // cut to its low half would be 65535, a valid port, where 8000 is expected. The lower-case
    // name shows that case does not matter.
    const struct {
        const char* line;
        std::uint16_t port;
    } cases[] = {
        {"", 8000},
        {"\"iListenPort\"=dword:00001f41\n", 8001},
        {"\"ilistenport\"=dword:00000001\n", 1},
        {"\"iListenPort\"=dword:0000ffff\n", 65535},
        {"\"iListenPort\"=dword:00000000\n", 8000},
        {"\"iListenPort\"=dword:00010000\n", 8000},
        {"\"iListenPort\"=dword:ffffffff\n", 8000},
        {"\"iListenPort\"=\"8001\"\n", 8000},
        {"\"iListenPort\"=\"1\"\n", 8000},  // as many bytes as a dword, but a text
    };
    for (const auto& c : cases) {
        WriteKey(std::string("\"tLangPack\"=\"ruvgb.dll\"\n") + c.line);
        InitSettings();
        EXPECT_EQ(ListenPort(), c.port) << c.line;
    }

    // Saving keeps the value as the file held it, and never adds one.
    WriteKey("\"iListenPort\"=dword:00001f41\n");
    InitSettings();
    ASSERT_EQ(SaveSettings(), 1);
    // The newlines at both ends make the search match a whole line, so neither a longer name nor
    // extra digits could pass.
    EXPECT_NE(testsupport::ReadFile(file).find("\n\"iListenPort\"=dword:00001f41\n"), std::string::npos);
    // Without the file the next InitSettings() is a first start. The 8001 still known from the
    // last load must then give way to 8000.
    std::filesystem::remove(file);
    InitSettings();
    EXPECT_EQ(ListenPort(), 8000) << "a fresh start forgets the port of an earlier load";
}

// bCharsetRouting is read at start; only a dword 0 turns it off, and Ruv
// never writes it.
TEST_F(SettingsStore, CharsetRoutingIsOnUnlessADwordZero) {
    // A quoted "0" is a text, not a dword, so it leaves the routing on although it looks like a
    // switch-off. A missing value counts as on too.
    const struct {
        const char* line;
        bool on;
    } cases[] = {
        {"", true},
        {"\"bCharsetRouting\"=dword:00000000\n", false},
        {"\"bCharsetRouting\"=dword:00000001\n", true},
        {"\"bcharsetrouting\"=dword:00000000\n", false},
        {"\"bCharsetRouting\"=\"0\"\n", true},
    };
    for (const auto& c : cases) {
        WriteKey(c.line);
        InitSettings();
        EXPECT_EQ(CharsetRouting(), c.on) << c.line;
    }

    WriteKey("\"bCharsetRouting\"=dword:00000000\n");
    InitSettings();
    ASSERT_EQ(SaveSettings(), 1);
    // The routing is not among the nine values, so a save has to carry its line over from the
    // file; losing it would turn the routing on again at the next start.
    EXPECT_NE(testsupport::ReadFile(file).find("\n\"bCharsetRouting\"=dword:00000000\n"), std::string::npos);
    std::filesystem::remove(file);
    InitSettings();
    EXPECT_TRUE(CharsetRouting()) << "a fresh start forgets the value of an earlier load";
}

// The service values: each out of range or of the wrong type is reported
// with its text and replaced by its default; the dialog's three are written
// only when they differ from their defaults or the file held them.
TEST_F(SettingsStore, ServiceValuesAreCheckedWrittenWhenSet) {
    // Tests that ran earlier may have left lines in the shared list, and the exact count below
    // needs an empty one.
    ClearSettingProblems();
    // Two zeros with different outcomes: a pause of 0 ms is within its range of 0 to 1000, while
    // iMaxConnections starts at 1 and falls back to 512. The idle time has a usable number in
    // quotes, which still makes it the wrong type.
    WriteKey("\"iSendPauseMs\"=dword:00000000\n\"iMaxConnections\"=dword:00000000\n"
             "\"iIdleTimeoutS\"=\"60\"\n\"bAccessLog\"=dword:00000001\n\"szListenAddress\"=\"::1\"\n");
    InitSettings();
    const ServiceSettings v = CopyServiceSettings();
    EXPECT_EQ(v.sendPauseMs, 0);
    EXPECT_EQ(v.maxConnections, 512);
    EXPECT_EQ(v.idleTimeoutS, 300);
    EXPECT_TRUE(v.accessLog);
    // The file does not mention this flag, so its default, on, applies.
    EXPECT_TRUE(v.statusPage);
    EXPECT_EQ(v.listenAddress, "::1");
    const std::vector<std::string> problems = SettingProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "iMaxConnections: 0 is not a number from 1 to 65535; using 512");
    EXPECT_EQ(problems[1], "iIdleTimeoutS: \"60\" is text, not a dword:; using 300");

    // Starts from the loaded values, so that the address and the access log keep what the file
    // gave them and just two fields change.
    ServiceSettings changed = v;
    changed.sendPauseMs = 50;  // back to its default, but the file held it
    changed.allowedClients = "192.168.1.0/24";
    SetServiceSettings(changed);
    ASSERT_EQ(SaveSettings(), 1);
    const std::string text = testsupport::ReadFile(file);
    // 50 is 0x32. If it were left out for being the default, the 0 already in the file would
    // remain and come back at the next start.
    EXPECT_NE(text.find("\n\"iSendPauseMs\"=dword:00000032\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"szAllowedClients\"=\"192.168.1.0/24\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"szListenAddress\"=\"::1\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"bAccessLog\"=dword:00000001\n"), std::string::npos) << text;
    // Never in the file and still at its default, so the save has no reason to add it.
    EXPECT_EQ(text.find("iRequestTimeoutS"), std::string::npos) << text;

    // A first start writes none of them.
    std::filesystem::remove(file);
    // The record still holds the address ::1 and the client range from above. They must be reset
    // before the new file is written, or they would count as changed values and appear in it.
    InitSettings();
    const std::string fresh = testsupport::ReadFile(file);
    for (const char* name : {"szListenAddress", "szAllowedClients", "iSendPauseMs", "bAccessLog"})
        EXPECT_EQ(fresh.find(name), std::string::npos) << name;
    ClearSettingProblems();
}

// iSendPauseMs reaches every send once the settings are loaded; a value out
// of range is reported and the default 50 ms kept. Only lower bounds are
// measured: a sleep is never shorter than asked.
TEST_F(SettingsStore, TheSendPauseIsLoadedAndGivenToEverySend) {
    using Clock = std::chrono::steady_clock;
    ClearSettingProblems();
    // A connected pair gives SendHttp() a real socket to write to, so the pause is measured on the
    // path a reply takes.
    testsupport::TcpPair pair = testsupport::MakeTcpPair();
    // Times two sends of one byte. Each must report 1 byte sent, so a failed send cannot pass for
    // a quick one. The clock is steady, so a change of the system time does not disturb the
    // measurement.
    auto twoSends = [&] {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 2; ++i) EXPECT_EQ(SendHttp(pair.server.get(), "x", 1), 1);
        return Clock::now() - start;
    };
    WriteKey("\"iSendPauseMs\"=dword:000000c8\n");  // 200
    InitSettings();
    EXPECT_EQ(SendPauseMs(), 200);
    // Two sends with 200 ms each take at least 400 ms. With the default pause still in use they
    // would need only about 100 ms and fail here.
    EXPECT_GE(twoSends(), std::chrono::milliseconds(2 * 200));

    WriteKey("\"iSendPauseMs\"=dword:000003e9\n");  // 1001
    InitSettings();
    EXPECT_EQ(SendPauseMs(), 50);
    // This lower bound of 100 ms shows that a pause still takes place; that it is 50 and not the
    // refused 1001 is shown by SendPauseMs() above.
    EXPECT_GE(twoSends(), std::chrono::milliseconds(2 * 50));
    EXPECT_EQ(SettingProblems(), std::vector<std::string>{"iSendPauseMs: 1001 is not a number from 0 to 1000; using 50"});
    ClearSettingProblems();
    // The service record and the pause in use both outlast this test, so both go back to their
    // defaults for the tests that follow.
    SetServiceSettings(ServiceSettings{});
    SetSendPause(50);
}

// The file's own problems: sections Ruv does not read, values it does not
// know. Each is one line naming the file, and the file stays as it was.
class SettingsFile : public SettingsStore {
protected:
    // Ends in a newline, so value lines can be appended directly. Tests leave it out where the
    // file is to lack Ruv's section.
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n";
    // The common tail of each wrong-section line, which tells the reader the key that would have
    // worked.
    const std::string readsKey = "; Ruv reads [HKEY_CURRENT_USER\\Software\\Wem\\ruv]";

    // Writes `text` as the whole file, starts as Ruv does, and gives what was
    // reported; the file must come out byte for byte as it went in.
    std::vector<std::string> Problems(const std::string& text) {
        // Writes the file itself instead of using WriteKey(), which would add the header and Ruv's
        // section, and these tests need files without them.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        testsupport::WriteFile(file, text);
        ClearSettingProblems();
        InitSettings();
        // A non-fatal check, since GoogleTest's ASSERT_ macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(testsupport::ReadFile(file), text) << "the file is never rewritten";
        std::vector<std::string> problems = SettingProblems();
        ClearSettingProblems();
        return problems;
    }
    // Builds the expected line. `shown` is the name as the report prints it, already shortened and
    // with "?" for control characters; an empty `meant` stands for a report without a suggestion.
    std::string Unknown(const std::string& shown, const std::string& meant = "") const {
        std::string line = file + ": \"" + shown + "\" is not a value Ruv knows and is ignored";
        return meant.empty() ? line : line + "; did you mean \"" + meant + "\"?";
    }
};

TEST_F(SettingsFile, AnotherSectionIsReportedOnceWithRuvsKey) {
    // The section is quoted as the file spells it. A repeat that differs only in case gives no
    // second line, and the first spelling is the one shown.
    const std::string wrong = file + ": section [HKEY_CURRENT_USER\\Software\\Wem\\Ruv2] is not Ruv's, its values are ignored" + readsKey;
    // Expected only when no wrong section has been reported: a file that holds just Ruv2 gets the
    // section line alone, not both.
    const std::string noKey = file + ": no section [HKEY_CURRENT_USER\\Software\\Wem\\ruv], so every value takes its default";
    // Names must match exactly apart from case, so a space before the bracket or doubled
    // backslashes make another section. A missing closing bracket is reported as if it were there.
    // A subkey needs a backslash after `ruv`: ruv\Profiles is passed over silently, ruvProfiles is
    // reported. A subkey alone does not replace the key, so that file still gets the no-section
    // line.
    const struct {
        std::string text;
        std::vector<std::string> problems;
    } cases[] = {
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\Ruv2]\n\"bDebug\"=dword:00000001\n", {wrong}},
        {"[HKEY_CURRENT_USER\\Software\\Wem\\Ruv2]\n\"bDebug\"=dword:00000001\n[hkey_current_user\\software\\wem\\RUV2]\n",
         {wrong}},
        // Right key, a stray section after it: only the stray one.
        {key + "\"iFontSize\"=dword:00000002\n[HKEY_CURRENT_USER\\Software\\Wem\\Ruv2]\n", {wrong}},
        {"[HKEY_CURRENT_USER\\Software\\Wem\\ruv ]\r\n\"bDebug\"=dword:00000001\r\n",
         {file + ": section [HKEY_CURRENT_USER\\Software\\Wem\\ruv ] is not Ruv's, its values are ignored" + readsKey}},
        {"[HKEY_CURRENT_USER\\\\Software\\\\Wem\\\\ruv]\n",
         {file + ": section [HKEY_CURRENT_USER\\\\Software\\\\Wem\\\\ruv] is not Ruv's, its values are ignored" + readsKey}},
        {"[HKEY_CURRENT_USER\\Software\\Wem\n",
         {file + ": section [HKEY_CURRENT_USER\\Software\\Wem] is not Ruv's, its values are ignored" + readsKey}},
        {"[HKEY_CURRENT_USER\\Software\\Wem\\ruvProfiles]\n",
         {file + ": section [HKEY_CURRENT_USER\\Software\\Wem\\ruvProfiles] is not Ruv's, its values are ignored" + readsKey}},
        // Without any section, or only a subkey, the values Ruv reads are nowhere.
        {"", {noKey}},
        {"REGEDIT4\n\"bDebug\"=dword:00000001\n", {noKey}},
        {"[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\Work]\n", {noKey}},
        // Ruv's key in any case, and its subkeys with whatever they hold: silent.
        {"[hkey_current_user\\software\\wem\\RUV]\n\"iFontSize\"=dword:00000002\n", {}},
        {key + "\"iFontSize\"=dword:00000002\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\Work]\n"
               "\"szWhatever\"=\"x\"\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\Home]\n\"iMaxConection\"=dword:1\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Problems(c.text), c.problems);
        // A wrong section's values are not taken; the right key's are.
        EXPECT_EQ(Now().bDebug, 0);
    }
    // Reads what the last row of the table left in the record, so a row added after it must also
    // set iFontSize to 2 or this check has to move.
    EXPECT_EQ(Now().iFontSize, 2) << "the key's values count beside a subkey";
}

TEST_F(SettingsFile, AnUnknownValueIsReportedWithTheNearestName) {
    // A suggestion appears for small slips: iMaxConection lacks two letters of iMaxConnections,
    // bDebg one. The suggested name has its proper spelling even if the file wrote it in lower
    // case. An empty name and one unlike any known value are reported without a guess.
    const struct {
        std::string line;
        std::string problem;
    } cases[] = {
        {"\"iMaxConection\"=dword:00000005\n", Unknown("iMaxConection", "iMaxConnections")},
        {"\"imaxconection\"=dword:00000005\n", Unknown("imaxconection", "iMaxConnections")},
        {"\"bDebg\"=dword:00000001\n", Unknown("bDebg", "bDebug")},
        {"\"iFontSzie\"=dword:00000001\n", Unknown("iFontSzie", "iFontSize")},  // two letters swapped
        {"\"sLangPack\"=\"ruvgb.dll\"\n", Unknown("sLangPack", "tLangPack")},
        {"\"iOriginTimeout\"=dword:00000005\n", Unknown("iOriginTimeout", "iOriginTimeoutS")},
        {"\"szProxyServerName\"=\"x\"\n", Unknown("szProxyServerName")},  // four letters more: a guess too far
        {"\"colour\"=\"blue\"\n", Unknown("colour")},
        {"\"\"=\"\"\n", Unknown("")},
        {"\"two\\nlines\"=dword:00000001\n", Unknown("two?lines")},
        {"\"" + std::string(100, 'x') + "\"=dword:00000001\n", Unknown(std::string(80, 'x') + "...")},
        // Cut at a character boundary: after 78 x, 日 would end past byte 80; after 77, it ends there.
        {"\"" + std::string(78, 'x') + "日本\"=dword:00000001\n", Unknown(std::string(78, 'x') + "...")},
        {"\"" + std::string(77, 'x') + "日本\"=dword:00000001\n", Unknown(std::string(77, 'x') + "日...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each line stands under Ruv's own key, so the section check stays silent and the unknown
        // name is the sole problem expected.
        EXPECT_EQ(Problems("REGEDIT4\n\n" + key + c.line), std::vector<std::string>{c.problem});
    }

    // Several in one file: one line each, in the file's order; a value named
    // twice is one value.
    EXPECT_EQ(Problems(key + "\"zeta\"=dword:1\n\"bDebug\"=dword:1\n\"alpha\"=dword:1\n\"ZETA\"=dword:2\n"),
              (std::vector<std::string>{Unknown("zeta"), Unknown("alpha")}));
}

TEST_F(SettingsFile, EveryKnownValueIsReadSilentlyInAnyCase) {
    // Two texts with the same values, one with the names as Ruv spells them and one in capitals,
    // are built side by side in one pass.
    std::string lines;
    std::string upper;
    for (std::string_view name : KnownSettingsValues()) {
        // A number Ruv takes for each dword, "" for each text.
        const std::string data = name[0] == 'b' || name[0] == 'i' ? "dword:00000001" : "\"\"";
        lines += "\"" + std::string(name) + "\"=" + data + "\n";
        std::string shouted(name);
        // The cast to unsigned char is needed because std::toupper is undefined for a negative
        // char.
        for (char& ch : shouted) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        upper += "\"" + shouted + "\"=" + data + "\n";
    }
    // A deliberate reminder: whoever adds a known value must change this number, and the new name
    // is then covered by the loops over KnownSettingsValues().
    EXPECT_EQ(KnownSettingsValues().size(), 24u);
    EXPECT_EQ(Problems("REGEDIT4\n\n" + key + lines), std::vector<std::string>{});
    EXPECT_EQ(Problems(key + upper), std::vector<std::string>{});
    // The last load was the file in capitals. The default is 60, so a 1 shows that the value was
    // really read and not just left unreported.
    EXPECT_EQ(CopyServiceSettings().originTimeoutS, 1) << "the new value is read, whatever its case";
    // A name that is already right gets no suggestion, not itself as the nearest one.
    for (std::string_view name : KnownSettingsValues()) EXPECT_EQ(NearestKnownValue(name), "") << name;
}

TEST_F(SettingsFile, AMissingFileIsSilentTheFirstStartWritesIt) {
    ClearSettingProblems();
    InitSettings();
    EXPECT_TRUE(std::filesystem::exists(file));
    InitSettings();  // and the file the first start wrote has nothing to say
    // The list has not been cleared between the two starts, so this one check covers both the
    // start without a file and the start that reads Ruv's own output.
    EXPECT_EQ(SettingProblems(), std::vector<std::string>{});
}

// iOriginTimeoutS: read at start, 1 to 86400 seconds, else 60 with a word;
// Ruv never writes it but keeps it when the options dialog saves.
TEST_F(SettingsStore, OriginTimeoutIsADwordTo86400Else60) {
    // The upper limit is tried on both sides: 00015180 is 86400 and counts, 00015181 is 86401 and
    // falls back to 60. A null `problem` means that no line may be reported, which includes the
    // missing value in the first row.
    const struct {
        const char* line;
        int seconds;
        const char* problem;
    } cases[] = {
        {"", 60, nullptr},
        {"\"iOriginTimeoutS\"=dword:00000001\n", 1, nullptr},
        {"\"ioriginTimeouts\"=dword:0000001e\n", 30, nullptr},
        {"\"iOriginTimeoutS\"=dword:00015180\n", 86400, nullptr},
        {"\"iOriginTimeoutS\"=dword:00000000\n", 60, "iOriginTimeoutS: 0 is not a number from 1 to 86400; using 60"},
        {"\"iOriginTimeoutS\"=dword:00015181\n", 60, "iOriginTimeoutS: 86401 is not a number from 1 to 86400; using 60"},
        {"\"iOriginTimeoutS\"=dword:ffffffff\n", 60,
         "iOriginTimeoutS: 4294967295 is not a number from 1 to 86400; using 60"},
        {"\"iOriginTimeoutS\"=\"30\"\n", 60,
         "iOriginTimeoutS: \"30\" is text, not a dword:; using 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ClearSettingProblems();
        WriteKey(c.line);
        InitSettings();
        EXPECT_EQ(CopyServiceSettings().originTimeoutS, c.seconds);
        EXPECT_EQ(SettingProblems(), c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
    }
    ClearSettingProblems();

    WriteKey("\"iOriginTimeoutS\"=dword:0000000a\n");
    InitSettings();
    ASSERT_EQ(SaveSettings(), 1);
    // 0000000a is 10 seconds, different from the default 60, so the line found must be the one the
    // file held before the save.
    EXPECT_NE(testsupport::ReadFile(file).find("\n\"iOriginTimeoutS\"=dword:0000000a\n"), std::string::npos);
    std::filesystem::remove(file);
    InitSettings();
    // The 10 from the load before must not survive the first start, neither in memory nor, as the
    // next check shows, in the file it writes.
    EXPECT_EQ(CopyServiceSettings().originTimeoutS, 60) << "a fresh start forgets the value of an earlier load";
    EXPECT_EQ(testsupport::ReadFile(file).find("iOriginTimeoutS"), std::string::npos) << "a first start never writes it";
}

// szOutput: a form Ruv writes, in any case, kept as its lower-case name;
// anything else is reported and the FONT form serves.
TEST_F(SettingsStore, OutputTakesTheFormsAndReportsAnythingElse) {
    // An empty text counts like a missing value: the FONT form, without a report. Names match in
    // any case but are stored in lower case, so NCR is read back as ncr. A wrong word and a wrong
    // type both end in the same form but give different lines, the first of them listing the
    // accepted names.
    const struct {
        const char* line;
        const char* output;
        const char* problem;
    } cases[] = {
        {"", "font", nullptr},
        {"\"szOutput\"=\"\"\n", "font", nullptr},
        {"\"szOutput\"=\"NCR\"\n", "ncr", nullptr},
        {"\"szoutput\"=\"Shift_JIS\"\n", "shift_jis", nullptr},
        {"\"szOutput\"=\"iso-2022-jp\"\n", "iso-2022-jp", nullptr},
        {"\"szOutput\"=\"utf-8\"\n", "font",
         "szOutput: \"utf-8\" is not font, ncr, shift_jis, euc-jp, iso-2022-jp, gbk, big5 or euc-kr; using \"font\""},
        {"\"szOutput\"=dword:00000001\n", "font", "szOutput: dword:00000001 is a number, not text; using \"font\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ClearSettingProblems();
        WriteKey(c.line);
        InitSettings();
        EXPECT_EQ(CopyServiceSettings().output, c.output);
        EXPECT_EQ(SettingProblems(), c.problem ? std::vector<std::string>{c.problem} : std::vector<std::string>{});
    }
    ClearSettingProblems();
}

}  // namespace
