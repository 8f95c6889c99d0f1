// The Japanese pack's code arithmetic and spacing lists.
#include <gtest/gtest.h>

#include <set>

#include "packs/ruvjpn/jpn_pack.h"
#include "sjmap/sjmap.h"

namespace {

using namespace ruvjpn;

TEST(JisToSjis, StandardPairsAndEveryOtherPair) {
    struct Case {
        int j1, j2;
        SjisPair sjis;
    };
    const Case cases[] = {
        {0x30, 0x21, {0x88, 0x9F}},  // 亜
        {0x21, 0x21, {0x81, 0x40}},  // the first cell
        {0x21, 0x7E, {0x81, 0x9E}},
        {0x22, 0x21, {0x81, 0x9F}},
        {0x5E, 0x7E, {0x9F, 0xFC}},
        {0x5F, 0x21, {0xE0, 0x40}},  // the lead jumps past 0x9F
        {0x74, 0x26, {0xEA, 0xA4}},  // the last JIS X 0208 kanji
        {0x21, 0x60, {0x81, 0x80}},  // trail 0x7F is skipped
        {0x21, 0x5F, {0x81, 0x7E}},
        {0x0D, 0x0A, {0x77, 0x29}},  // CR LF in a kanji run: q is -10
        {0x00, 0x00, {0x71, 0x7E}},  // q is -16, truncated toward zero
        {0x20, 0x41, {0x81, 0xBF}},  // q is 0, not -1
        {0x1F, 0x41, {0x80, 0x60}},  // q is -1
        {0xFF, 0xFF, {0x30, 0x1E}},  // every sum modulo 256
        {0x21, 0xE1, {0x81, 0x00}},
        {0x22, 0x90, {0x81, 0x0E}},
    };
    for (const Case& c : cases) EXPECT_EQ(JisToSjis(c.j1, c.j2), c.sjis) << std::hex << c.j1 << ' ' << c.j2;
}

TEST(JisToSjis, MapsJisX0208OntoValidShiftJis) {
    std::set<int> codes;
    for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
            SjisPair p = JisToSjis(j1, j2);
            ASSERT_TRUE(IsSjisLead(p.lead)) << j1 << ' ' << j2;
            ASSERT_TRUE(p.trail >= 0x40 && p.trail <= 0xFC && p.trail != 0x7F) << j1 << ' ' << j2;
            codes.insert(p.lead << 8 | p.trail);
        }
    }
    EXPECT_EQ(codes.size(), 94u * 94u);  // one to one
}

TEST(JisToSjis, LookupsAgreeWithTheArithmetic) {
    for (int j1 = 0; j1 < 256; ++j1) {
        for (int j2 = 0; j2 < 256; ++j2) {
            SjisPair p = JisToSjis(j1, j2);
            ASSERT_EQ(FastJisToSjis(static_cast<unsigned>(j1), static_cast<unsigned>(j2)), p) << j1 << ' ' << j2;
            if (IsSjisLead(p.lead)) {
                ASSERT_EQ(kJisRow[j1], kLeadRow[p.lead]);
            }
        }
    }
}

TEST(EucToSjis, IsJisWithTheHighBitsMoved) {
    EXPECT_EQ(EucToSjis(0xB0, 0xA1), (SjisPair{0x88, 0x9F}));
    EXPECT_EQ(EucToSjis(0xA1, 0xD6), (SjisPair{0x81, 0x75}));
    // Any second byte, also one below 0x80, and the equivalent form: add
    // 0x7F80 to e1 + 256 * e2 and take the bytes of the sum.
    for (int e1 = 0xA1; e1 <= 0xFE; ++e1) {
        for (int e2 = 0; e2 <= 0xFF; ++e2) {
            int sum = (e1 + 256 * e2 + 0x7F80) % 0x10000;
            ASSERT_EQ(EucToSjis(e1, e2), JisToSjis(sum & 0xFF, sum >> 8)) << e1 << ' ' << e2;
        }
    }
}

TEST(Spacing, ExactlyTheListedCodes) {
    std::set<unsigned> before, after;
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        if (IsSpaceBefore(code)) before.insert(code);
        if (IsSpaceAfter(code)) after.insert(code);
    }
    EXPECT_EQ(before, std::set<unsigned>(spaceBeforeCodes.begin(), spaceBeforeCodes.end()));
    EXPECT_EQ(after, std::set<unsigned>(spaceAfterCodes.begin(), spaceAfterCodes.end()));
    EXPECT_EQ(before.size(), 11u);
    EXPECT_EQ(after.size(), 36u);
    EXPECT_TRUE(IsSpaceBefore(0x8175));   // 「
    EXPECT_FALSE(IsSpaceAfter(0x8175));
    EXPECT_TRUE(IsSpaceAfter(0x8176));    // 」
    EXPECT_TRUE(IsSpaceAfter(0x81E0));    // ≒
    EXPECT_FALSE(IsSpaceBefore(0x0175));  // the trail alone is not enough
}

// The marks of the lists are the characters the pack means under code page 932.
TEST(Spacing, ListsNameTheExpectedCharacters) {
    auto unit = [](unsigned code) {
        const char text[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0};
        char16_t wide[4] = {};
        sjis2unicode(text, wide, 4);
        return wide[0];
    };
    EXPECT_EQ(unit(0x8165), u'\u2018');
    EXPECT_EQ(unit(0x8179), u'\u3010');
    EXPECT_EQ(unit(0x8160), u'\uFF5E');
    EXPECT_EQ(unit(0x817C), u'\uFF0D');
    EXPECT_EQ(unit(0x8193), u'\uFF05');
    for (unsigned code : spaceBeforeCodes) EXPECT_NE(unit(code), u'\uFFFD') << code;
    for (unsigned code : spaceAfterCodes) EXPECT_NE(unit(code), u'\uFFFD') << code;
}

}  // namespace
