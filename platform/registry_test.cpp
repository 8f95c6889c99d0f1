// The REGEDIT4 file behind the settings: what a line means, what a file
// holds, and that a write replaces the file whole or not at all.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/text.h"
#include "testsupport/support.h"

namespace {

// Spelled as the writer puts it between the brackets; some tests change its case to show that
// matching ignores it.
constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Wem\\ruv";

using platform::TextOf;

TEST(RegistryLine, ReadsNumbersAndTexts) {
    struct Case {
        const char* line;
        const char* name;
        platform::RegType type;
        std::uint32_t number;
        const char16_t* text;
    };
    // Each row covers one rule: a prefix in capitals with fewer than eight digits, blanks and a
    // carriage return around the parts, an empty text, the escapes, a lone backslash that stays,
    // and text beyond ASCII.
    const Case cases[] = {
        {"\"bDebug\"=dword:00000001", "bDebug", platform::RegType::Dword, 1, nullptr},
        {"\"iFontSize\"=DWORD:7", "iFontSize", platform::RegType::Dword, 7, nullptr},
        {"  \"a\" = dword:FFFFFFFF \r", "a", platform::RegType::Dword, 0xFFFFFFFFu, nullptr},
        {"\"szFontName\"=\"CEFONT\"", "szFontName", platform::RegType::String, 0, u"CEFONT"},
        {"\"t\"=\"\"", "t", platform::RegType::String, 0, u""},
        {"\"t\"=\"a\\\\b \\\"q\\\" \\n\"", "t", platform::RegType::String, 0, u"a\\b \"q\" \n"},
        {"\"t\"=\"C:\\dir\"", "t", platform::RegType::String, 0, u"C:\\dir"},
        {"\"t\"=\"日本\"", "t", platform::RegType::String, 0, u"日本"},
    };
    for (const Case& c : cases) {
        std::string name;
        platform::RegValue v;
        ASSERT_TRUE(platform::ParseValueLine(c.line, &name, &v)) << c.line;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(v.type, c.type) << c.line;
        if (c.type == platform::RegType::Dword) {
            ASSERT_EQ(v.data.size(), 4u);
            // Compared as bytes, so the order in which the number is stored is checked along with
            // its value.
            EXPECT_EQ(v.data, platform::DwordValue(c.number).data) << c.line;
        } else {
            EXPECT_EQ(TextOf(v), c.text) << c.line;
            // Whole UTF-16 units only. Even the empty text has two bytes, its terminator, so
            // back() on the next line has something to read.
            EXPECT_EQ(v.data.size() % 2, 0u);
            EXPECT_EQ(v.data.back(), 0);  // the terminator is part of the data
        }
    }
}

TEST(RegistryLine, RefusesWhatIsNoValueLine) {
    // Among these are a missing name, equals sign or value, no digit, nine digits, a digit that is
    // not hex, a text left open, something after the closing quote, a type other than dword, and a
    // name without quotes.
    for (const char* line : {"", "REGEDIT4", "; a comment", "[HKEY_CURRENT_USER\\Software\\Wem\\ruv]", "\"a\"",
                             "\"a\"=", "\"a\"=dword:", "\"a\"=dword:123456789", "\"a\"=dword:12x4", "\"a\"=\"open",
                             "\"a\"=\"x\" tail", "\"a\"=hex:01,02", "a=dword:1", "\"a\"dword:1"}) {
        std::string name;
        platform::RegValue v;
        EXPECT_FALSE(platform::ParseValueLine(line, &name, &v)) << line;
    }
}

TEST(RegistryLine, FormatsWhatItReads) {
    // The second number has its top bit set and uses all eight digits; the fourth text holds every
    // character that the formatter escapes.
    const std::pair<const char*, platform::RegValue> values[] = {
        {"bDebug", platform::DwordValue(1)},
        {"iFontSize", platform::DwordValue(0xABCDEF01u)},
        {"tLangPack", platform::StringValue(u"ruvjpn.dll")},
        {"szProxyServer", platform::StringValue(u"a\\b \"q\"\r\n日本")},
        {"empty", platform::StringValue(u"")},
    };
    for (const auto& [name, value] : values) {
        std::string line = platform::FormatValueLine(name, value);
        std::string back;
        platform::RegValue read;
        ASSERT_TRUE(platform::ParseValueLine(line, &back, &read)) << line;
        EXPECT_EQ(back, name);
        EXPECT_EQ(read.type, value.type) << line;
        // Holds for texts because StringValue and the parser both end the data with the same two
        // zero bytes.
        EXPECT_EQ(read.data, value.data) << line;
        // Open reads line by line, so a raw line break inside a text would cut the value apart.
        EXPECT_EQ(line.find('\n'), std::string::npos) << "one line per value";
    }
    // The round trip alone would also pass with fewer digits; this pins the padding to eight.
    EXPECT_EQ(platform::FormatValueLine("bDebug", platform::DwordValue(1)), "\"bDebug\"=dword:00000001");
}

class RegistryFile : public ::testing::Test {
protected:
    // Must stay above `file`, whose initializer calls dir.path(): members are set up in the order
    // they are declared.
    testsupport::TempDir dir;
    std::string file = dir.path() + "/ruv.reg";

    // Reads through Query as a caller with a buffer of `room` bytes would. The type is assumed to
    // be text, since Query does not report it.
    std::optional<std::string> Text(const platform::RegistryKey& key, const char* name, std::size_t room = 520) {
        std::vector<std::uint8_t> buf(room);
        std::size_t size = 0;
        if (!key.Query(name, buf.data(), room, &size)) return std::nullopt;
        // Cut to the size Query reported, so the unused rest of the buffer plays no part.
        platform::RegValue v{platform::RegType::String, std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<long>(size))};
        return platform::Utf16ToUtf8(TextOf(v));
    }
};

TEST_F(RegistryFile, MissingFileCannotBeOpened) {
    platform::RegistryKey key;
    EXPECT_FALSE(key.Open(file, kKey));
}

TEST_F(RegistryFile, TakesOnlyItsKeysLinesAndTheLastRepeat) {
    // The file begins with a byte order mark and ends its lines with CR LF. It has a value before
    // any section, the same name under another key, our key in a different case, and a broken line
    // between two spellings of one name.
    testsupport::WriteFile(file,
                           "\xEF\xBB\xBFREGEDIT4\r\n\r\n"
                           "\"outside\"=\"no section yet\"\r\n"
                           "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                           "\"tLangPack\"=\"other key\"\r\n"
                           "[hkey_current_user\\software\\wem\\RUV]\r\n"
                           "\"tLangPack\"=\"first\"\r\n"
                           "this line is broken\r\n"
                           "\"TLANGPACK\"=\"second\"\r\n"
                           "\"bDebug\"=dword:00000001\r\n");
    platform::RegistryKey key;
    ASSERT_TRUE(key.Open(file, kKey));
    // "TLANGPACK" replaced "tLangPack". The broken line between them was skipped without ending
    // the section.
    EXPECT_EQ(Text(key, "tLangPack"), "second");
    EXPECT_EQ(Text(key, "outside"), std::nullopt);
    // Names come back in the file's own spelling, not in that of the key passed to Open.
    EXPECT_EQ(key.sections(),
              (std::vector<std::string>{"HKEY_CURRENT_USER\\Software\\Other", "hkey_current_user\\software\\wem\\RUV"}));
    std::uint8_t n[4];
    std::size_t size = 0;
    ASSERT_TRUE(key.Query("bdebug", n, sizeof n, &size));
    EXPECT_EQ(size, 4u);
    // The lowest byte comes first, so 1 shows up in n[0].
    EXPECT_EQ(n[0], 1);

    // Find gives the value with its type, in any case of its name.
    const platform::RegValue* text = key.Find("TLangPack");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->type, platform::RegType::String);
    EXPECT_EQ(platform::TextOf(*text), u"second");
    const platform::RegValue* number = key.Find("BDEBUG");
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->type, platform::RegType::Dword);
    EXPECT_EQ(key.Find("outside"), nullptr);
}

// Every section as written, its brackets off (an unclosed one too), and
// none left over from the file opened before.
TEST_F(RegistryFile, NamesEverySectionOfTheFile) {
    // "[A]" appears twice and must be listed twice. "[]" has an empty name, and "[unclosed" loses
    // only its opening bracket.
    testsupport::WriteFile(file, "REGEDIT4\n[A]\n[" + std::string(kKey) + "\\Profiles\\Work]\n[A]\n[unclosed\n[]\n");
    platform::RegistryKey key;
    ASSERT_TRUE(key.Open(file, kKey));
    EXPECT_EQ(key.sections(),
              (std::vector<std::string>{"A", std::string(kKey) + "\\Profiles\\Work", "A", "unclosed", ""}));
    // The same key object opens a file without sections, so anything still listed would come from
    // the first Open.
    testsupport::WriteFile(file, "REGEDIT4\n");
    ASSERT_TRUE(key.Open(file, kKey));
    EXPECT_TRUE(key.sections().empty());
}

TEST_F(RegistryFile, DataLongerThanTheBufferIsNotThere) {
    testsupport::WriteFile(file, std::string("[") + kKey + "]\n\"t\"=\"abc\"\n");
    platform::RegistryKey key;
    ASSERT_TRUE(key.Open(file, kKey));
    EXPECT_EQ(Text(key, "t", 8), "abc");       // 3 units and the terminator: 8 bytes
    // One byte short fails as a whole; a text is not cut to fit.
    EXPECT_EQ(Text(key, "t", 7), std::nullopt);
    std::uint8_t n[4];
    std::size_t size = 0;
    // Refused for its length alone: the data is 8 bytes and the buffer 4. A text of a single unit
    // would fit, as Query does not look at the type.
    EXPECT_FALSE(key.Query("t", n, sizeof n, &size)) << "a text is no 4-byte number";
}

TEST_F(RegistryFile, WriterReplacesTheFileWholeAndPrivately) {
    testsupport::WriteFile(file, "old content\n");
    ::chmod(file.c_str(), 0644);
    {
        platform::RegistryWriter w;
        ASSERT_TRUE(w.Create(file, kKey));
        w.Set("bDebug", platform::DwordValue(1));
        w.Set("tLangPack", platform::StringValue(u"ruvgb.dll"));
        // Create made only the temporary file, and Set adds to a string in memory.
        EXPECT_EQ(testsupport::ReadFile(file), "old content\n") << "nothing changes before Close";
        ASSERT_TRUE(w.Close());
    }
    EXPECT_EQ(testsupport::ReadFile(file),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n\"bDebug\"=dword:00000001\n"
              "\"tLangPack\"=\"ruvgb.dll\"\n\n");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The old file was 0644. The mode comes from the temporary file, which takes the place of the
    // old one instead of being copied into it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The rename used up the temporary name, so only the target is left.
    EXPECT_EQ(entries, 1) << "no temporary file is left";
}

TEST_F(RegistryFile, WriterWithoutCloseChangesNothing) {
    testsupport::WriteFile(file, "old content\n");
    {
        // The inner block ends the writer before the checks, so its destructor has already removed
        // the temporary file.
        platform::RegistryWriter w;
        ASSERT_TRUE(w.Create(file, kKey));
        w.Set("bDebug", platform::DwordValue(1));
    }
    EXPECT_EQ(testsupport::ReadFile(file), "old content\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(RegistryFile, WriterMakesFoldersAndFailsWhereItCannot) {
    platform::RegistryWriter deep;
    // Neither "a" nor "b" exists yet, so Create has to make both levels.
    ASSERT_TRUE(deep.Create(dir.path() + "/a/b/ruv.reg", kKey));
    EXPECT_TRUE(deep.Close());
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/a/b/ruv.reg"));

    // A plain file where a folder is needed: no directory can be made under it, so Create fails
    // before there is a temporary file.
    testsupport::WriteFile(dir.path() + "/plainfile", "x");
    platform::RegistryWriter blocked;
    EXPECT_FALSE(blocked.Create(dir.path() + "/plainfile/ruv.reg", kKey));
    // After a failed Create the writer holds no descriptor, so Close refuses and replaces nothing.
    EXPECT_FALSE(blocked.Close());
}

}  // namespace
