// sjis2unicode against code page 932, from the caller's side of the library.
#include "sjmap/sjmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Convert(const std::string& sjis, int room = 16, int* result = nullptr) {
    std::vector<char16_t> wide(static_cast<std::size_t>(room > 0 ? room : 1), u'#');
    int n = sjis2unicode(sjis.c_str(), wide.data(), room);
    if (result != nullptr) *result = n;
    if (n == 0) return u"(failed)";
    return std::u16string(wide.data(), static_cast<std::size_t>(n - 1));
}

struct Case {
    const char* sjis;
    std::u16string wide;
};

TEST(Sjis2Unicode, FollowsCodePage932) {
    const Case cases[] = {
        {"\x88\x9f", u"\u4E9C"},                 // first level-1 kanji
        {"\xe0\x40", u"\u6F3E"},                 // lead 0xE0 and above
        {"\x81\x60", u"\uFF5E"},                 // wave dash: code page 932 gives U+FF5E, not JIS's U+301C
        {"\x81\x7c", u"\uFF0D"},                 // minus sign: U+FF0D, not JIS's U+2212
        {"\x87\x40", u"\u2460"},                 // NEC special row
        {"\xed\x40", u"\u7E8A"},                 // NEC-selected IBM extension
        {"\xfa\x40", u"\u2170"},                 // IBM extension
        {"\xf0\x40", u"\uE000"},                 // user-defined area
        {"\xfc\x4b", u"\u9ED1"},                 // the last assigned code
        {"A\\~", u"A\\~"},                       // ASCII is itself, 0x5C included
        {"\xb1\xdf", u"\uFF71\uFF9F"},           // half-width katakana
        {"\x80\xa0\xfd\xff", u"\u0080\uF8F0\uF8F1\uF8F3"},
        {"A\x82\xa0" "B", u"A\u3042B"},
        {"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(c.sjis), c.wide) << c.sjis;
}

TEST(Sjis2Unicode, WhatCodePage932LeavesOutIsReplacement) {
    const Case cases[] = {
        {"\x85\x40", u"\uFFFD"},           // unassigned row
        {"\xfc\x4c", u"\uFFFD"},           // past the last code
        {"\x81", u"\uFFFD"},               // lead just before the terminator
        {"\x81\x7f", u"\uFFFD\u007F"},     // 0x7F follows no lead
        {"\x81 x", u"\uFFFD x"},           // the non-trail starts the next character
        {"\x9f\xfd", u"\uFFFD\uF8F1"},
    };
    for (const Case& c : cases) EXPECT_EQ(Convert(c.sjis), c.wide) << c.sjis;
}

TEST(Sjis2Unicode, EveryPairGivesOneNonzeroUnit) {
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const char text[3] = {static_cast<char>(lead), static_cast<char>(trail), 0};
            char16_t wide[4] = {};
            ASSERT_EQ(sjis2unicode(text, wide, 4), 2) << lead << ' ' << trail;
            ASSERT_NE(wide[0], 0);
            ASSERT_EQ(wide[1], 0);
        }
    }
}

TEST(Sjis2Unicode, ReportsRoomTooSmall) {
    int result = -1;
    EXPECT_EQ(Convert("AB", 3, &result), u"AB");
    EXPECT_EQ(result, 3);
    EXPECT_EQ(Convert("AB", 2, &result), u"(failed)");
    EXPECT_EQ(result, 0);
    char16_t one[1] = {u'#'};
    EXPECT_EQ(sjis2unicode("A", one, 1), 0);
    EXPECT_EQ(one[0], u'A');  // what fitted was written
    EXPECT_EQ(sjis2unicode("A", one, 0), 0);
    EXPECT_EQ(sjis2unicode("A", one, -4), 0);
    EXPECT_EQ(sjis2unicode(nullptr, one, 1), 0);
}

}  // namespace
