// The settings store: the first start, partial and damaged files, the
// limits of every text, and a round trip through the file.
#include "ruv/tray/settings_store.h"
#include "ruv/engine/service_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "libruv.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/settings.h"
#include "testsupport/support.h"

namespace {

// The length scan stops at room, since the fields are fixed arrays. The result is a whole string
// because EXPECT_STREQ takes no char16_t text.
std::u16string Wide(const char16_t* field, std::size_t room) {
    return std::u16string(field, platform::WideLength(field, room));
}

// home stands before file on purpose: members are initialised in order, and the path must be taken
// once the temporary home is in place. Each test gets a new fixture, but the settings themselves
// are global and outlive it.
class SettingsStore : public ::testing::Test {
protected:
    testsupport::TempHome home;
    std::string file = platform::SettingsFilePath();

    // Each entry in lines must bring its own newline. The folder is made here because no start has
    // made it yet.
    void WriteKey(const std::string& lines) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        testsupport::WriteFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n" + lines);
    }
    static Settings Now() { return CopySettings(); }
};

TEST_F(SettingsStore, FirstStartWritesTheNineDefaults) {
    // Set to 1 beforehand, so the last check proves that InitSettings clears the flag and did not
    // just find it at 0.
    serviceStopped.store(1);
    InitSettings();
    // The whole text is compared, so this fixes the order of ForEachStoredValue and also shows
    // that no service value is written while it equals its default.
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
    // The mask drops the file-type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // InitSettings loads again after it has saved, so these values have been through the file
    // once.
    Settings s = Now();
    EXPECT_EQ(s.bConvertPlainText, 1);
    EXPECT_EQ(s.bUseProxy, 0);
    EXPECT_STREQ(s.szProxyServer, "");
    EXPECT_STREQ(s.szProxyPort, "");
    EXPECT_STREQ(s.szFontName, "CEFONT");
    // The length is not stored in the file: SetFontName derives it from the text, 6 bytes for
    // CEFONT.
    EXPECT_EQ(s.fontNameLength, 6);
    EXPECT_EQ(s.iFontSize, 0);
    EXPECT_EQ(Wide(s.tDefaultConnection, SETTINGS_CONNECTION_ROOM), u"");
    EXPECT_EQ(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
    EXPECT_EQ(s.bDebug, 0);
    EXPECT_EQ(serviceStopped.load(), 0) << "every start begins serving";
}

TEST_F(SettingsStore, AFileLackingValuesKeepsDefaultsAndIsNotRewritten) {
    // The unreadable line stands between good ones to show that it costs only itself. Fields with
    // no line keep their defaults, as Loader sets a field only when its query succeeds.
    WriteKey("\"iFontSize\"=dword:00000003\n"
             "this line cannot be parsed\n"
             "\"szFontName\"=\"Arial Unicode MS\"\n"
             "\"bConvertPlainText\"=dword:0000000\n");  // 7 digits still count
    // LoadSettings returns 1 for a file it can open, whatever the values, so InitSettings must
    // skip the save and leave these bytes alone.
    const std::string before = testsupport::ReadFile(file);
    InitSettings();
    EXPECT_EQ(testsupport::ReadFile(file), before);
    Settings s = Now();
    EXPECT_EQ(s.iFontSize, 3);
    EXPECT_STREQ(s.szFontName, "Arial Unicode MS");
    EXPECT_EQ(s.fontNameLength, 16);
    // The default is 1, so a 0 here can only come from the seven-digit dword.
    EXPECT_EQ(s.bConvertPlainText, 0);
    EXPECT_EQ(s.bUseProxy, 0);
    EXPECT_EQ(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
}

TEST_F(SettingsStore, LoadWithoutAFileChangesNothing) {
    {
        // The inner block frees the lock before LoadSettings, which takes the same mutex on
        // success; a std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(SettingsMutex());
        SetDefaultSettings(settings);
        // 5 differs from the default 0, so a failed load that reset the record would show.
        settings.iFontSize = 5;
    }
    EXPECT_EQ(LoadSettings(), 0);
    EXPECT_EQ(Now().iFontSize, 5);
    // Loading alone makes no file; creating one is a separate step of InitSettings.
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SettingsStore, TextsAreCutToTheirFieldsAtCharacterBoundaries) {
    // 40 characters are far below the 259 that QueryText accepts, so the text is loaded and then
    // cut by its field, unlike the overlong texts of the next test.
    const std::string forty(40, 'F');
    // 11 characters of 3 bytes each: the port field keeps 3 of them (9 bytes).
    WriteKey("\"szFontName\"=\"" + forty + "\"\n"
             "\"szProxyPort\"=\"日本語日本語日本語日本\"\n"
             "\"tDefaultConnection\"=\"" + std::string(100, 'c') + "\"\n");
    InitSettings();
    Settings s = Now();
    EXPECT_EQ(std::string(s.szFontName), forty.substr(0, 31));
    // The length must follow the cut text, 31, and not the 40 characters in the file.
    EXPECT_EQ(s.fontNameLength, 31);
    EXPECT_STREQ(s.szProxyPort, "日本語");
    // 63 of the 100 units remain, and the terminator follows them.
    EXPECT_EQ(Wide(s.tDefaultConnection, SETTINGS_CONNECTION_ROOM), std::u16string(63, u'c'));
}

TEST_F(SettingsStore, ATextOfMoreThan520BytesIsNotLoaded) {
    // 259 characters and the terminator are 520 bytes of UTF-16: the limit.
    WriteKey("\"tLangPack\"=\"/" + std::string(258, 'p') + "\"\n"
             "\"szProxyServer\"=\"" + std::string(260, 's') + "\"\n"
             "\"szFontName\"=\"" + std::string(300, 'f') + "\"\n");
    InitSettings();
    Settings s = Now();
    // The slash and 258 letters make 259 units; with the terminator that is 260 units or 520
    // bytes, just what the buffer of QueryText holds.
    EXPECT_EQ(Wide(s.tLangPack, SETTINGS_LANG_PACK_ROOM), u"/" + std::u16string(258, u'p'));
    EXPECT_STREQ(s.szProxyServer, "") << "522 bytes: not loaded";
    // 300 letters need 602 bytes, so the query fails and SetFontName is not called: name and
    // length both keep their defaults instead of a cut text.
    EXPECT_STREQ(s.szFontName, "CEFONT");
    EXPECT_EQ(s.fontNameLength, 6);
}

TEST_F(SettingsStore, AnEmptyPackNameBecomesTheJapanesePackInMemoryOnly) {
    WriteKey("\"tLangPack\"=\"\"\n");
    const std::string before = testsupport::ReadFile(file);
    InitSettings();
    // The load does put the empty text into the field; the last step of InitSettings then copies
    // the default name over it, after the point where a save could happen.
    EXPECT_EQ(Wide(Now().tLangPack, SETTINGS_LANG_PACK_ROOM), u"ruvjpn.dll");
    EXPECT_EQ(testsupport::ReadFile(file), before);
}

TEST_F(SettingsStore, SaveThenAFreshStartRoundTripsEveryValue) {
    InitSettings();
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        // Each of the nine values gets something other than its default, so one that is not saved
        // or not loaded shows up as a default below.
        settings.bConvertPlainText = 0;
        settings.bUseProxy = 1;
        platform::CopyUtf8Cut("proxy.example.com", settings.szProxyServer, sizeof settings.szProxyServer);
        platform::CopyUtf8Cut("8080", settings.szProxyPort, sizeof settings.szProxyPort);
        // Quotes and a backslash test the escaping in the file, the Japanese letters its encoding.
        // The name takes 30 bytes of UTF-8 (6+1+12+1+8+1+1), one below the 31 the field keeps, so
        // it is not cut.
        SetFontName(settings, "ＭＳ ゴシック \"quoted\" \\");
        settings.iFontSize = 4;
        platform::CopyWideCut(u"Büro \"Wi-Fi\"", settings.tDefaultConnection, SETTINGS_CONNECTION_ROOM);
        platform::CopyWideCut(u"/opt/ruv/ruvgb.dll", settings.tLangPack, SETTINGS_LANG_PACK_ROOM);
        settings.bDebug = 1;
    }
    const Settings saved = Now();
    ASSERT_EQ(SaveSettings(), 1);

    {
        // Wipes the record in memory, so what is read afterwards can only come from the file.
        std::lock_guard<std::mutex> lock(SettingsMutex());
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
    std::filesystem::create_directories(platform::ConfigHome());
    // A plain file now holds the name of the settings folder, so ruv.reg cannot be created below
    // it and SaveSettings returns 0.
    testsupport::WriteFile(platform::ConfigHome() + "/ruv", "a file where the folder should be");
    EXPECT_EQ(SaveSettings(), 0);
    InitSettings();  // the defaults stay in force, nothing is reported
    EXPECT_STREQ(Now().szFontName, "CEFONT");
}

TEST_F(SettingsStore, DebugOneSwitchesTheLogOnAtStart) {
    WriteKey("\"bDebug\"=dword:00000001\n");
    InitSettings();
    // The result is the number of bytes logged, 6 for this word; with the switch off, as in the
    // next test, it is 0.
    EXPECT_EQ(WriteLogStr("logged"), 6);
    EXPECT_EQ(testsupport::ReadFile(platform::LogFilePath()), "logged");
}

TEST_F(SettingsStore, DebugZeroLeavesTheLogOff) {
    WriteKey("\"bDebug\"=dword:00000000\n");
    InitSettings();
    EXPECT_EQ(WriteLogStr("not logged"), 0);
    // With the switch off the log file is not even created.
    EXPECT_FALSE(std::filesystem::exists(platform::LogFilePath()));
}

// iListenPort is read at start and only a dword from 1 to 65535 counts; a
// save leaves it where the user put it and never adds it.
TEST_F(SettingsStore, TheListenPortIsADwordFromOneTo65535ElseTheBrowsersPort) {
    // The cases sit on both sides of each limit: 1 and 65535 count, 0 and 0x10000 (65536) do not.
    // 0x1f41 is 8001. The lower-case name shows that lookup ignores case, and the empty line
    // stands for a missing value.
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
        // The pack name gives every case a stored value, so even the empty line is tested with an
        // existing file and not as a first start.
        WriteKey(std::string("\"tLangPack\"=\"ruvgb.dll\"\n") + c.line);
        InitSettings();
        EXPECT_EQ(ListenPort(), c.port) << c.line;
    }

    // Saving keeps the value as the file held it, and never adds one.
    WriteKey("\"iListenPort\"=dword:00001f41\n");
    InitSettings();
    ASSERT_EQ(SaveSettings(), 1);
    // The newlines on both sides pin a whole line. SaveSettings copies it from the old file, as
    // the name is in neither list of values it writes itself.
    EXPECT_NE(testsupport::ReadFile(file).find("\n\"iListenPort\"=dword:00001f41\n"), std::string::npos);
    std::filesystem::remove(file);
    InitSettings();
    EXPECT_EQ(ListenPort(), 8000) << "a fresh start forgets the port of an earlier load";
}

// bCharsetRouting is read at start; only a dword 0 turns it off, and Ruv
// never writes it.
TEST_F(SettingsStore, CharsetRoutingIsOnUnlessADwordZeroTurnsItOff) {
    // The text "0" leaves routing on: QueryDword yields nothing for a text, so QuerySwitch falls
    // back to true.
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
    EXPECT_NE(testsupport::ReadFile(file).find("\n\"bCharsetRouting\"=dword:00000000\n"), std::string::npos);
    std::filesystem::remove(file);
    InitSettings();
    // InitSettings turns routing on before it loads, so the earlier 0 cannot linger.
    EXPECT_TRUE(CharsetRouting()) << "a fresh start forgets the value of an earlier load";
}

// The service values: each out of range or of the wrong type is reported
// with its text and replaced by its default; the dialog's three are written
// only when they differ from their defaults or the file held them.
TEST_F(SettingsStore, ServiceValuesAreCheckedAndWrittenOnlyWhenSet) {
    // The number of problems is checked exactly below, so the list must start empty.
    ClearSettingProblems();
    // The same 0 is good for iSendPauseMs, whose range starts at 0, and bad for iMaxConnections,
    // whose range starts at 1.
    WriteKey("\"iSendPauseMs\"=dword:00000000\n\"iMaxConnections\"=dword:00000000\n"
             "\"iIdleTimeoutS\"=\"60\"\n\"bAccessLog\"=dword:00000001\n\"szListenAddress\"=\"::1\"\n");
    InitSettings();
    const ServiceSettings v = CopyServiceSettings();
    EXPECT_EQ(v.sendPauseMs, 0);
    EXPECT_EQ(v.maxConnections, 512);
    EXPECT_EQ(v.idleTimeoutS, 300);
    EXPECT_TRUE(v.accessLog);
    EXPECT_TRUE(v.statusPage);
    EXPECT_EQ(v.listenAddress, "::1");
    const std::vector<std::string> problems = SettingProblems();
    // InitSettings loads an existing file twice, yet each problem is listed once. They come in the
    // order LoadServiceSettings reads the values.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "iMaxConnections: 0 is not a number from 1 to 65535; using 512");
    EXPECT_EQ(problems[1], "iIdleTimeoutS: the value is not a dword: it is not a number from 1 to 86400; using 300");

    ServiceSettings changed = v;
    changed.sendPauseMs = 50;  // back to its default, but the file held it
    changed.allowedClients = "192.168.1.0/24";
    SetServiceSettings(changed);
    ASSERT_EQ(SaveSettings(), 1);
    const std::string text = testsupport::ReadFile(file);
    // 0x32 is 50. The value equals its default and is written only because the old file held it;
    // szAllowedClients is the opposite case, not held but changed.
    EXPECT_NE(text.find("\n\"iSendPauseMs\"=dword:00000032\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"szAllowedClients\"=\"192.168.1.0/24\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"szListenAddress\"=\"::1\"\n"), std::string::npos) << text;
    // The dialog does not set this value; it survives because SaveSettings carries over entries it
    // does not own.
    EXPECT_NE(text.find("\n\"bAccessLog\"=dword:00000001\n"), std::string::npos) << text;
    // Neither in the old file nor set by the dialog, so a save must not add it.
    EXPECT_EQ(text.find("iRequestTimeoutS"), std::string::npos) << text;

    // A first start writes none of them.
    std::filesystem::remove(file);
    // The changed values are still in memory here; InitSettings resets them before it saves, or
    // they would end up in the new file.
    InitSettings();
    const std::string fresh = testsupport::ReadFile(file);
    for (const char* name : {"szListenAddress", "szAllowedClients", "iSendPauseMs", "bAccessLog"})
        EXPECT_EQ(fresh.find(name), std::string::npos) << name;
    ClearSettingProblems();
}

// iSendPauseMs reaches every send once the settings are loaded; a value out
// of range is reported and the designed 50 ms kept. Only lower bounds are
// measured: a sleep is never shorter than asked.
TEST_F(SettingsStore, TheSendPauseIsLoadedAndGivenToEverySend) {
    using Clock = std::chrono::steady_clock;
    ClearSettingProblems();
    testsupport::TcpPair pair = testsupport::MakeTcpPair();
    // Each send must report its one byte as sent and then contain one pause, so two sends take at
    // least twice the pause.
    auto twoSends = [&] {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 2; ++i) EXPECT_EQ(SendHttp(pair.server.get(), "x", 1), 1);
        return Clock::now() - start;
    };
    // 0xc8 is 200, so the two sends must take 400 ms or more.
    WriteKey("\"iSendPauseMs\"=dword:000000c8\n");  // 200
    InitSettings();
    EXPECT_EQ(SendPauseMs(), 200);
    EXPECT_GE(twoSends(), std::chrono::milliseconds(2 * 200));

    // 0x3e9 is 1001, one above the upper limit, so the default of 50 applies and the two sends
    // need at least 100 ms.
    WriteKey("\"iSendPauseMs\"=dword:000003e9\n");  // 1001
    InitSettings();
    EXPECT_EQ(SendPauseMs(), 50);
    EXPECT_GE(twoSends(), std::chrono::milliseconds(2 * 50));
    EXPECT_EQ(SettingProblems(), std::vector<std::string>{"iSendPauseMs: 1001 is not a number from 0 to 1000; using 50"});
    ClearSettingProblems();
    // The pause and the service settings are global, so they are put back for the tests that
    // follow in the same run.
    SetServiceSettings(ServiceSettings{});
    SetSendPause(50);
}

}  // namespace
