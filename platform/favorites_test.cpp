// The favorites folder and the opening of its entries.
#include "platform/favorites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "testsupport/fake_program.h"

namespace {

TEST(ShortcutUrl, TakesTheUrlOfTheShortcutSection) {
    EXPECT_EQ(platform::ShortcutUrl("[InternetShortcut]\r\nURL=http://example.com/a?b=c\r\n"), "http://example.com/a?b=c");
    // Section and key match in any case and blanks around the value are dropped. BASEURL must not
    // pass for URL, and it stands in another section as well.
    EXPECT_EQ(platform::ShortcutUrl("[DEFAULT]\nBASEURL=http://x/\n[internetshortcut]\nIconIndex=0\nurl = https://y/ \n"),
              "https://y/");
    // The right key in the wrong section does not count.
    EXPECT_EQ(platform::ShortcutUrl("[Other]\nURL=http://x/\n"), std::nullopt);
    EXPECT_EQ(platform::ShortcutUrl("URL=http://x/\n"), std::nullopt) << "outside any section";
    EXPECT_EQ(platform::ShortcutUrl("[InternetShortcut]\nURL=--help\n"), std::nullopt) << "no scheme, no option";
    EXPECT_EQ(platform::ShortcutUrl("[InternetShortcut]\nURL=\n"), std::nullopt);
    // The scheme is compared without regard to case, but the URL comes back as written.
    EXPECT_EQ(platform::ShortcutUrl("[InternetShortcut]\nURL=FTP://x/f\n"), "FTP://x/f");
    for (const char* other : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "http:", "httpx://y/", "smb://h/s"})
        EXPECT_EQ(platform::ShortcutUrl(std::string("[InternetShortcut]\nURL=") + other + "\n"), std::nullopt) << other;
    EXPECT_EQ(platform::ShortcutUrl(""), std::nullopt);
}

class FavoritesFolder : public ::testing::Test {
protected:
    // Declared before dir because members are built in order: FavoritesDir() has to be asked while
    // the temporary home is in place.
    testsupport::TempHome home;
    std::string dir = platform::FavoritesDir();
};

TEST_F(FavoritesFolder, ListsEveryEntryButTheDotNames) {
    std::vector<std::string> names;
    EXPECT_FALSE(platform::ListFavorites(&names)) << "no folder yet";
    // Creates the favorites folder along with a subfolder, which must be listed like a file.
    std::filesystem::create_directories(dir + "/Sub");
    for (const char* n : {"Example.url", "a.b.url", "Readme", ".url"}) testsupport::WriteFile(dir + "/" + n, "");
    ASSERT_TRUE(platform::ListFavorites(&names));
    // The file system's order is not fixed, so the names are sorted by byte value: "." comes
    // before capitals, and capitals before small letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".url", "Example.url", "Readme", "Sub", "a.b.url"}));
}

TEST_F(FavoritesFolder, OpensAShortcutsUrlAndElseTheFile) {
    std::filesystem::create_directories(dir);
    testsupport::WriteFile(dir + "/a.b.url", "[InternetShortcut]\nURL=http://example.com/ab\n");
    testsupport::WriteFile(dir + "/Broken.URL", "not a shortcut\n");
    testsupport::WriteFile(dir + "/Local.url", "[InternetShortcut]\nURL=file:///etc/passwd\n");
    testsupport::WriteFile(dir + "/Readme", "text");
    testsupport::FakeProgram opener("xdg-open");

    ASSERT_TRUE(platform::OpenFavorite("a.b.url"));
    EXPECT_EQ(opener.NextArguments(), std::vector<std::string>{"http://example.com/ab"});
    ASSERT_TRUE(platform::OpenFavorite("Broken.URL"));
    EXPECT_EQ(opener.NextArguments(), std::vector<std::string>{dir + "/Broken.URL"});
    ASSERT_TRUE(platform::OpenFavorite("Local.url"));
    EXPECT_EQ(opener.NextArguments(), std::vector<std::string>{dir + "/Local.url"}) << "no file URL from a shortcut";
    ASSERT_TRUE(platform::OpenFavorite("Readme"));
    EXPECT_EQ(opener.NextArguments(), std::vector<std::string>{dir + "/Readme"});
}

}  // namespace
