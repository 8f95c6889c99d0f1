// Dial-up entries from NetworkManager's client, and bringing one up.
#include "platform/dialup.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "testsupport/fake_program.h"

namespace {

TEST(DialUpEntries, ParsesTerseOutput) {
    EXPECT_EQ(platform::ParseTerseNames("Work\nWork 2\n"), (std::vector<std::u16string>{u"Work", u"Work 2"}));
    // Covers an escaped colon, an escaped backslash, a blank line that gives no name and a last
    // line without a newline.
    EXPECT_EQ(platform::ParseTerseNames("a\\:b\nc\\\\d\n\nlast"), (std::vector<std::u16string>{u"a:b", u"c\\d", u"last"}));
    EXPECT_EQ(platform::ParseTerseNames("Büro\n"), (std::vector<std::u16string>{u"Büro"}));
    EXPECT_TRUE(platform::ParseTerseNames("").empty());
}

TEST(DialUpEntries, ListsWhatNmcliShows) {
    testsupport::FakeProgram nmcli("nmcli", "Work\nWork 2\n");
    std::vector<std::u16string> names;
    ASSERT_TRUE(platform::EnumDialUpEntries(&names));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Work", u"Work 2"}));
    // Pins the exact command line, since the parser depends on terse output with the name as its
    // only field.
    EXPECT_EQ(nmcli.NextArguments(), (std::vector<std::string>{"-t", "-f", "NAME", "connection", "show"}));
}

TEST(DialUpEntries, FailsWhenNmcliFailsOrListsTooMany) {
    {
        // The output would parse, but the run itself fails, so nothing may be listed and the stale
        // name must be gone.
        testsupport::FakeProgram broken("nmcli", "Work\n", 8);
        std::vector<std::u16string> names{u"stale"};
        EXPECT_FALSE(platform::EnumDialUpEntries(&names));
        EXPECT_TRUE(names.empty());
    }
    std::string many;
    // c0 to c64 make 65 names, one more than kMaxDialUpEntries.
    for (int i = 0; i < 65; ++i) many.append("c").append(std::to_string(i)).append("\n");
    {
        testsupport::FakeProgram crowded("nmcli", many);
        std::vector<std::u16string> names;
        EXPECT_FALSE(platform::EnumDialUpEntries(&names)) << "65 entries do not fit";
    }
    // Cuts the text from the last name on, which leaves c0 to c63: exactly 64, the largest list
    // that is accepted.
    many.erase(many.rfind("c64"));
    testsupport::FakeProgram full("nmcli", many);
    std::vector<std::u16string> names;
    EXPECT_TRUE(platform::EnumDialUpEntries(&names));
    EXPECT_EQ(names.size(), 64u);
}

TEST(DialUpEntries, FailsWithoutNmcli) {
    // With an empty directory as the whole PATH, nmcli cannot be found, so both listing and
    // dialing must report failure.
    testsupport::TempDir empty;
    // Copied into a string because setenv may invalidate the pointer getenv returns; the copy
    // restores PATH for the tests that follow.
    std::string old = std::getenv("PATH");
    ::setenv("PATH", empty.path().c_str(), 1);
    std::vector<std::u16string> names;
    EXPECT_FALSE(platform::EnumDialUpEntries(&names));
    EXPECT_FALSE(platform::DialConnection(u"Office"));
    ::setenv("PATH", old.c_str(), 1);
}

TEST(DialConnection, GivesTheNameAsOneArgument) {
    testsupport::FakeProgram nmcli("nmcli");
    // Spaces, a quote, shell operators and non-ASCII letters must all arrive unchanged in the
    // fourth argument, neither split nor interpreted.
    for (const char16_t* name : {u"Office", u"Wo\"rk; rm -rf x & y", u"東京"}) {
        ASSERT_TRUE(platform::DialConnection(name));
        auto args = nmcli.NextArguments();
        ASSERT_TRUE(args.has_value());
        EXPECT_EQ(args->size(), 4u);
        EXPECT_EQ((*args)[0], "connection");
        EXPECT_EQ((*args)[1], "up");
        EXPECT_EQ((*args)[2], "id");
        EXPECT_EQ((*args)[3], platform::Utf16ToUtf8(name));
    }
}

}  // namespace
