// The request path's decoding and the edges of a listing line that a real
// directory can hardly be made to show.
#include <gtest/gtest.h>

#include "ruv/fileserver/dir_entry.h"
#include "ruv/fileserver/local_text.h"

namespace {
using fileserver::DecodeLocalPath;
using fileserver::FormatDirEntry;

TEST(DecodeLocalPath, DecodesOnlyTheSpaceAndAListingsForms) {
    struct Case {
        std::u16string in, out;
    };
    const Case cases[] = {
        {u"/My%20Documents/", u"/My Documents/"},
        {u"/a%20%20b", u"/a  b"},
        {u"/%2F%41%2", u"/%2F%41%2"},
        {u"/a%2", u"/a%2"},
        {u"/a%", u"/a%"},
        {u"/%3C%3c%3E%3e%26%22", u"/<<>>&\""},
        {u"/%%20", u"/% "},
        {u"/%2520", u"/%2520"},
        {u"/%g0%2G", u"/%g0%2G"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeLocalPath(c.in), c.out);
}

platform::DirEntry Entry(std::u16string name, bool isDirectory = false) {
    platform::DirEntry e;
    e.name = std::move(name);
    e.isDirectory = isDirectory;
    e.size = 5;
    return e;
}

TEST(FormatDirEntry, ACutNeverSplitsASurrogatePair) {
    // 13 letters, then U+1F600 as a pair across the 14th and 15th unit.
    std::u16string name = u"abcdefghijklm\U0001F600z";
    auto line = FormatDirEntry(Entry(name));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->anchor, "<A HREF=\"abcdefghijklm\xF0\x9F\x98\x80z\">abcdefghijklm..</A>");
    EXPECT_EQ(line->namePadding, 1);
}

TEST(FormatDirEntry, TextPastItsWorkingAreaLeavesTheEntryOut) {
    // The link target's area holds 259 units and the terminator.
    EXPECT_TRUE(FormatDirEntry(Entry(std::u16string(85, u' ') + u"abc", true)));    // 259 units
    EXPECT_FALSE(FormatDirEntry(Entry(std::u16string(85, u' ') + u"abcd", true)));  // 260 units
    EXPECT_FALSE(FormatDirEntry(Entry(std::u16string(87, u'&'))));
    // 200 characters of three bytes each pass 511 bytes in the anchor.
    EXPECT_FALSE(FormatDirEntry(Entry(std::u16string(200, u'\u65E5'))));
    EXPECT_TRUE(FormatDirEntry(Entry(std::u16string(150, u'\u65E5'))));
}

}  // namespace
