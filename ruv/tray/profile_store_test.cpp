// The profiles of the settings file: read in the order of their names with
// every value they may set, what cannot be taken reported with the profile
// named, and the sections kept as they are when the options dialog saves.
#include "ruv/tray/profile_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/settings_store.h"
#include "testsupport/support.h"

namespace {

const std::string kMain = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n\"iFontSize\"=dword:00000002\n";

std::string Section(const std::string& name, const std::string& lines) {
    return "\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\" + name + "]\n" + lines;
}

class ProfileStore : public ::testing::Test {
protected:
    testsupport::TempHome home;
    std::string file = platform::SettingsFilePath();

    std::vector<Profile> Load(const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        testsupport::WriteFile(file, text);
        ClearSettingProblems();
        {
            std::lock_guard<std::mutex> lock(SettingsMutex());
            settings = DefaultSettings();
        }
        EXPECT_EQ(LoadSettings(), 1);
        return CopyProfiles();
    }
    void TearDown() override { SetProfiles({}); }
};

TEST_F(ProfileStore, ReadsEveryValueInTheOrderOfTheNames) {
    const std::vector<Profile> profiles = Load(
        kMain +
        Section("20-mac", "\"szUserAgent\"=\"Mac_PowerPC\"\n") +
        Section("10-win98", "\"szClients\"=\"192.168.1.20, 192.168.1.32/28\"\n\"szUserAgent\"=\"MSIE 5\"\n"
                            "\"szOutput\"=\"Shift_JIS\"\n\"szFontName\"=\"MS Gothic\"\n\"iFontSize\"=dword:00000003\n"
                            "\"iSendPauseMs\"=dword:00000000\n\"bConvertPlainText\"=dword:00000000\n"
                            "\"bHttpsOrigins\"=dword:00000000\n\"bImages\"=dword:00000001\n"
                            "\"iImageMaxWidth\"=dword:00000280\n") +
        // The same key in another case is the same profile, read once, its
        // later lines counting as in the main key.
        Section("10-WIN98", "\"szFontName\"=\"Other\"\n") + Section("Z", ""));
    EXPECT_EQ(SettingProblems(), std::vector<std::string>{});
    ASSERT_EQ(profiles.size(), 3u);
    EXPECT_EQ(profiles[0].name, "10-win98");
    EXPECT_EQ(profiles[1].name, "20-mac");
    EXPECT_EQ(profiles[2].name, "Z");

    const Profile& p = profiles[0];
    ASSERT_TRUE(p.clients);
    EXPECT_EQ(p.clients->size(), 2u);
    EXPECT_EQ(p.clientsText, "192.168.1.20, 192.168.1.32/28");
    EXPECT_EQ(p.userAgent, "MSIE 5");
    EXPECT_EQ(p.output, "shift_jis");
    EXPECT_EQ(p.fontName, "Other");
    EXPECT_EQ(p.fontSize, 3);
    EXPECT_EQ(p.sendPauseMs, 0);
    EXPECT_EQ(p.convertPlainText, false);
    EXPECT_EQ(p.httpsOrigins, false);
    EXPECT_EQ(p.images, true);
    EXPECT_EQ(p.imageMaxWidth, 640);
    EXPECT_FALSE(p.langPack);

    // What a profile leaves out is the main settings'.
    const Profile& z = profiles[2];
    EXPECT_FALSE(z.clients || z.userAgent || z.output || z.fontName || z.fontSize || z.sendPauseMs ||
                 z.convertPlainText || z.langPack || z.httpsOrigins || z.images || z.imageMaxWidth);
}

// Each value that cannot be taken: one line in the main settings' form,
// beginning with the profile, and the value left to the main settings.
TEST_F(ProfileStore, ABadValueIsReportedAndLeftOut) {
    struct Case {
        std::string line;
        std::string problem;
        bool (*leftOut)(const Profile&);
    };
    const std::vector<Case> cases = {
        {"\"iFontSize\"=dword:00000008\n", "Profiles\\p: iFontSize: 8 is not a number from 0 to 7; using 2",
         [](const Profile& p) { return !p.fontSize; }},
        {"\"iSendPauseMs\"=\"0\"\n", "Profiles\\p: iSendPauseMs: \"0\" is text, not a dword:; using 50",
         [](const Profile& p) { return !p.sendPauseMs; }},
        {"\"iImageMaxWidth\"=dword:00010000\n",
         "Profiles\\p: iImageMaxWidth: 65536 is not a number from 0 to 65535; using 0",
         [](const Profile& p) { return !p.imageMaxWidth; }},
        {"\"bImages\"=\"yes\"\n", "Profiles\\p: bImages: \"yes\" is text, not a dword:; using 0",
         [](const Profile& p) { return !p.images; }},
        {"\"szFontName\"=dword:00000001\n",
         "Profiles\\p: szFontName: dword:00000001 is a number, not text; using \"CEFONT\"",
         [](const Profile& p) { return !p.fontName; }},
        {"\"szOutput\"=\"utf-8\"\n",
         "Profiles\\p: szOutput: \"utf-8\" is not font, ncr, shift_jis, euc-jp, iso-2022-jp, gbk, big5 or euc-kr; "
         "using \"font\"",
         [](const Profile& p) { return !p.output; }},
        {"\"tLangPack\"=\"\"\n", "Profiles\\p: tLangPack: \"\" names no pack; using \"ruvjpn.dll\"",
         [](const Profile& p) { return !p.langPack; }},
        // A pack that does not load leaves the profile the active one.
        {"\"tLangPack\"=\"nopack.dll\"\n", "Profiles\\p: tLangPack: \"nopack.dll\" cannot be used (Pack file",
         [](const Profile& p) { return !p.langPack; }},
        // A bad entry is left out: the profile serves no more than it names.
        {"\"szClients\"=\"10.0.0.0/33, 10.0.0.7\"\n",
         "Profiles\\p: szClients: \"10.0.0.0/33\" is not an address or CIDR block; it is ignored",
         [](const Profile& p) { return p.clients && p.clients->size() == 1; }},
        {"\"szUserAgent\"=dword:00000005\n",
         "Profiles\\p: szUserAgent: dword:00000005 is a number, not text; using \"\"",
         [](const Profile& p) { return !p.userAgent; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<Profile> profiles = Load(kMain + Section("p", c.line));
        const std::vector<std::string> problems = SettingProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_TRUE(problems[0].starts_with(c.problem)) << problems[0];
        ASSERT_EQ(profiles.size(), 1u);
        EXPECT_TRUE(c.leftOut(profiles[0]));
    }
}

// The dialog's OK rewrites the main key; every profile goes on as it was.
TEST_F(ProfileStore, SavingKeepsTheProfileSections) {
    const std::string profiles = Section("10-win98", "\"szUserAgent\"=\"MSIE 5\"\n\"iFontSize\"=dword:00000003\n") +
                                 Section("20-mac", "\"szFontName\"=\"Osaka\"\n");
    Load(kMain + profiles);
    ASSERT_EQ(SaveSettings(), 1);
    const std::string saved = testsupport::ReadFile(file);
    EXPECT_NE(saved.find(profiles), std::string::npos) << saved;
    EXPECT_EQ(Load(saved).size(), 2u);
}

}  // namespace
