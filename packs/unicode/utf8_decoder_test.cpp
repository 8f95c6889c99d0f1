// The UTF-8 decoder against tables of cases and against the reference
// decoder written from the Unicode Standard's table of well-formed sequences.
#include "packs/unicode/utf8_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "packs/unicode/decoder_testing.h"
#include "packs/unicode/utf8_reference.h"

namespace unicodeconv {
namespace {

using testing::CodePoints;
using testing::Decoded;
using testing::DecodeInRuns;
using testing::ReferenceDecode;
using testing::SplitMismatch;

// ---------------------------------------------------------------- cases

struct Case {
    const char* name;
    std::string input;
    std::u32string expected;
};

const Case kCases[] = {
    // ASCII and well-formed characters of each length, at the bounds of table 3-7.
    {"ascii", "a<b>\x7f", U"a<b>\x7f"},
    {"nul", std::string("\0x", 2), std::u32string(U"\0x", 2)},
    {"two bytes", "\xC2\x80\xC3\xA9\xDF\xBF", U"\u0080\u00E9\u07FF"},
    {"three bytes", "\xE0\xA0\x80\xE6\x9D\xB1\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", U"\u0800\u6771\uD7FF\uE000\uFFFF"},
    {"four bytes", "\xF0\x90\x80\x80\xF0\xA0\xAE\xB7\xF4\x8F\xBF\xBF", U"\U00010000\U00020BB7\U0010FFFF"},
    {"bom is a character", "\xEF\xBB\xBFx", U"\uFEFFx"},
    // Bytes that lead nothing.
    {"stray continuation", "\x80\xBF", U"\uFFFD\uFFFD"},
    {"overlong leads", "\xC0\xAF\xC1\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"F5 and up", "\xF5\x80\xFE\xFF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    // Maximal subparts: one U+FFFD per broken prefix, the breaking byte decoded again.
    {"truncated three", "\xE6\x9D" "a", U"\uFFFDa"},
    {"truncated four", "\xF0\xA0\xAE<", U"\uFFFD<"},
    {"lead after lead", "\xE6\xE6\x9D\xB1", U"\uFFFD\u6771"},
    {"overlong three", "\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
    {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
    {"overlong four", "\xF0\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"the Unicode example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
    // The end of the body cuts a character.
    {"cut at the end, two", "x\xC3", U"x\uFFFD"},
    {"cut at the end, four", "x\xF0\x9F\x98", U"x\uFFFD"},
};

TEST(Utf8Decoder, DecodesTheTableCasesAtEverySplit) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<Decoded> decoded = DecodeInRuns<Utf8Decoder>(c.input, {});
        EXPECT_EQ(CodePoints(decoded), c.expected);
        EXPECT_EQ(decoded, ReferenceDecode(c.input));
        EXPECT_EQ(SplitMismatch<Utf8Decoder>(c.input, decoded), "");
    }
}

TEST(Utf8Decoder, ErrorsCarryTheBytesTheyCover) {
    // What a URL attribute percent-encodes: the bytes of each character, and of each broken part.
    const std::vector<Decoded> expected = {
        {U'\u6771', "\xE6\x9D\xB1"}, {kReplacement, "\xF0\x9F\x98"}, {U'a', "a"}, {kReplacement, "\x80"}};
    EXPECT_EQ(DecodeInRuns<Utf8Decoder>("\xE6\x9D\xB1\xF0\x9F\x98" "a\x80", {}), expected);
}

// Random strings built mostly from pieces of UTF-8 sequences, so the
// interesting boundaries come up often.
std::string RandomPiece(std::mt19937& random) {
    static const char* const kPieces[] = {"a", "<", "\x80", "\xBF", "\xC2", "\xDF", "\xE0", "\xED", "\xEF",
                                          "\xF0", "\xF4", "\xF5", "\x9F", "\xA0", "\x8F", "\x90", "\xC0",
                                          "\xE6\x9D\xB1", "\xF0\x9F\x98\x80"};
    std::uniform_int_distribution<int> pick(0, 24);
    const int n = pick(random);
    if (n < static_cast<int>(std::size(kPieces))) return kPieces[n];
    return std::string(1, static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
}

TEST(Utf8Decoder, AgreesWithTheReferenceOnRandomInput) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string input;
        for (int n = std::uniform_int_distribution<int>(1, 12)(random); n > 0; --n) input += RandomPiece(random);
        const std::vector<Decoded> expected = ReferenceDecode(input);
        std::vector<std::size_t> cuts;
        for (std::size_t at = 1; at < input.size(); ++at)
            if (random() % 3 == 0) cuts.push_back(at);
        ASSERT_EQ(DecodeInRuns<Utf8Decoder>(input, cuts), expected) << testing::Hex(input);
        ASSERT_EQ(testing::DecodeByFeed<Utf8Decoder>(input), expected) << testing::Hex(input);
    }
}

}  // namespace
}  // namespace unicodeconv
