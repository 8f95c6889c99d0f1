// The gb18030, EUC-KR, EUC-JP, Shift_JIS, ISO-2022-JP and Big5 decoders against tables of cases:
// the characters' values are the WHATWG indexes' (whatwg_index_test.cpp
// goes through every one of them), the errors the browsers' rules: which
// bytes one U+FFFD covers and which are decoded again. Every case is also
// fed split at every offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packs/unicode/big5_decoder.h"
#include "packs/unicode/decoder_testing.h"
#include "packs/unicode/eucjp_decoder.h"
#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/iso2022jp_decoder.h"
#include "packs/unicode/shiftjis_decoder.h"

namespace unicodeconv {
namespace {

using testing::Decoded;
using testing::DecodeInRuns;
using testing::SplitMismatch;

// One input and the characters it must decode to, in order.
struct Case {
    const char* name;
    std::string input;
    // Each entry pairs a code point with the original bytes emit was given for it. The bytes
    // matter as much as the code point: they show which input an error covers and which is read
    // again as characters of its own.
    std::vector<Decoded> expected;
};

// Runs the table through one decoder twice, first whole and then split. Both go on to the end of
// the body, so a character still under way there comes out as U+FFFD.
template <class Decoder>
void CheckCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Adds the case's name to failures from both checks below, which would otherwise only show
        // bytes.
        SCOPED_TRACE(c.name);
        // No cuts are given, so the input is decoded as a single run and the fast path can take
        // whole characters at once.
        EXPECT_EQ(DecodeInRuns<Decoder>(c.input, {}), c.expected) << testing::Hex(c.input);
        // A split leaves a character half read in the decoder's state, which the next run must
        // finish through Feed. The characters and their bytes must not depend on where the cut
        // falls.
        EXPECT_EQ(SplitMismatch<Decoder>(c.input, c.expected), "");
    }
}

// The decoders' U+FFFD. In the tables it marks an error, and the bytes beside it are the ones that
// error covers.
constexpr char32_t F = kReplacement;

// A two-byte trail may lie on either side of 0x7F, which is no trail itself. Cells are counted
// without a gap there: 0x7E is cell 62 (0x7E - 0x40) and 0x80 is cell 63 (0x80 - 0x41).
TEST(Gb18030Decoder, DecodesOneAndTwoByteCodes) {
    CheckCases<Gb18030Decoder>({
        {"ascii", "a<1", {{U'a', "a"}, {U'<', "<"}, {U'1', "1"}}},
        {"0x80 is the euro sign", "\x80", {{0x20AC, "\x80"}}},
        {"GB2312 row", "\xB0\xA1\xD2\xBB", {{0x554A, "\xB0\xA1"}, {0x4E00, "\xD2\xBB"}}},
        {"GBK extension, trail below 0x7F", "\x81\x40", {{0x4E02, "\x81\x40"}}},
        {"trail 0x80", "\x81\x80", {{0x4E90, "\x81\x80"}}},
        {"last cell, private use", "\xFE\xFE", {{0xE4C5, "\xFE\xFE"}}},
        {"where GB2312 reads otherwise", "\xA1\xA4\xA1\xAA\xA1\xAC",
         {{0x00B7, "\xA1\xA4"}, {0x2014, "\xA1\xAA"}, {0x2016, "\xA1\xAC"}}},
        {"euro, two bytes", "\xA2\xE3", {{0x20AC, "\xA2\xE3"}}},
        {"0xA8BC", "\xA8\xBC", {{0x1E3F, "\xA8\xBC"}}},
        {"GB18030-2022: no longer private use", "\xA3\xA0\xA6\xD9\xFE\x59",
         {{0x3000, "\xA3\xA0"}, {0xFE10, "\xA6\xD9"}, {0x9FB4, "\xFE\x59"}}},
    });
}

// The four bytes count as digits of base 10, 126 and 10 after the first. For 0x81 0x35 0xF4 0x37
// that is ((0 * 10 + 5) * 126 + 115) * 10 + 7 = 7457. U+10000 is at pointer 189000, so 0xE3 0x32
// 0x9A 0x35, pointer 1237575, is U+10FFFF and the next pointer is an error. So are those between
// U+FFFF at 39419 and 189000.
TEST(Gb18030Decoder, DecodesFourByteCodes) {
    CheckCases<Gb18030Decoder>({
        {"first pointer", "\x81\x30\x81\x30", {{0x0080, "\x81\x30\x81\x30"}}},
        {"in a range", "\x81\x30\xD3\x30", {{0x0452, "\x81\x30\xD3\x30"}}},
        {"Hangul jamo", "\x81\x33\x9D\x36", {{0x1100, "\x81\x33\x9D\x36"}}},
        {"pointer 7457, outside the ranges", "\x81\x35\xF4\x37", {{0xE7C7, "\x81\x35\xF4\x37"}}},
        {"last BMP pointer", "\x84\x31\xA4\x39", {{0xFFFF, "\x84\x31\xA4\x39"}}},
        {"first astral", "\x90\x30\x81\x30", {{0x10000, "\x90\x30\x81\x30"}}},
        {"astral ideograph", "\x95\x32\x82\x36", {{0x20000, "\x95\x32\x82\x36"}}},
        {"last code point", "\xE3\x32\x9A\x35", {{0x10FFFF, "\xE3\x32\x9A\x35"}}},
        {"between the BMP and the astral planes", "\x84\x31\xA5\x30", {{F, "\x84\x31\xA5\x30"}}},
        {"past U+10FFFF", "\xE3\x32\x9A\x36", {{F, "\xE3\x32\x9A\x36"}}},
    });
}

// A broken four-byte code costs only its first byte, and the rest is read again. In 0x81 0x30 0x81
// < the first 0x81 is an error, 0x30 is the digit 0, the second 0x81 becomes a new lead, and <
// breaks that one too. Reading again can also find a real character, as with 0xB0 0xA1. At the end
// of the body nothing is given back: all the bytes held go into one U+FFFD.
TEST(Gb18030Decoder, ErrorsGiveBytesBack) {
    CheckCases<Gb18030Decoder>({
        {"0xFF", "\xFF", {{F, "\xFF"}}},
        {"lead then ASCII", "\x81<", {{F, "\x81"}, {U'<', "<"}}},
        {"lead then 0x7F", "\x81\x7F", {{F, "\x81"}, {0x7F, "\x7F"}}},
        {"lead then 0xFF is one error", "\x81\xFFx", {{F, "\x81\xFF"}, {U'x', "x"}}},
        {"lead, digit, ASCII", "\x81\x30<", {{F, "\x81"}, {U'0', "0"}, {U'<', "<"}}},
        {"lead, digit, euro byte", "\x81\x30\x80", {{F, "\x81"}, {U'0', "0"}, {0x20AC, "\x80"}}},
        {"broken fourth byte", "\x81\x30\x81<",
         {{F, "\x81"}, {U'0', "0"}, {F, "\x81"}, {U'<', "<"}}},
        {"broken fourth byte starts a pair", "\x81\x30\xB0\xA1", {{F, "\x81"}, {U'0', "0"}, {0x554A, "\xB0\xA1"}}},
        {"cut at the end, two", "\x81\x30\x81\x30\x81\x30", {{0x0080, "\x81\x30\x81\x30"}, {F, "\x81\x30"}}},
        {"cut at the end, one", "a\x81", {{U'a', "a"}, {F, "\x81"}}},
        {"cut at the end, three", "\x81\x30\x81", {{F, "\x81\x30\x81"}}},
    });
}

// Hangul lies in two areas. U+AC00 is at 0xB0 0xA1 in the KS X 1001 part, but U+AC02 is at 0x81
// 0x41 in the windows-949 extension, and so is the last syllable U+D7A3, at 0xC6 0x52. The
// extension's trails reach down into ASCII letters, so a trail cannot be told by its high bit.
TEST(EucKrDecoder, DecodesTwoByteCodes) {
    CheckCases<EucKrDecoder>({
        {"ascii", "a<>", {{U'a', "a"}, {U'<', "<"}, {U'>', ">"}}},
        {"KS X 1001 Hangul", "\xC7\xD1\xB1\xDB", {{0xD55C, "\xC7\xD1"}, {0xAE00, "\xB1\xDB"}}},
        {"first and last syllable", "\xB0\xA1\xC6\x52", {{0xAC00, "\xB0\xA1"}, {0xD7A3, "\xC6\x52"}}},
        {"windows-949 Hangul, trail 0x41", "\x81\x41", {{0xAC02, "\x81\x41"}}},
        {"jamo and symbols", "\xA4\xA1\xA1\xA1\xA2\xE6", {{0x3131, "\xA4\xA1"}, {0x3000, "\xA1\xA1"}, {0x20AC, "\xA2\xE6"}}},
        {"hanja", "\xCA\xB0\xFD\xFE", {{0x6B4C, "\xCA\xB0"}, {0x8A70, "\xFD\xFE"}}},
    });
}

// What happens to the second byte depends on whether it is ASCII, not on whether it could be a
// trail. 0x5B after 0x81 comes back as [, so a stray lead cannot swallow markup, while 0xA1 after
// 0xC9 is taken into the error although it is a valid trail.
TEST(EucKrDecoder, ErrorsGiveBackOnlyAscii) {
    CheckCases<EucKrDecoder>({
        {"0x80 and 0xFF", "\x80\xFF", {{F, "\x80"}, {F, "\xFF"}}},
        {"lead then markup", "\xB0<", {{F, "\xB0"}, {U'<', "<"}}},
        {"unassigned with an ASCII trail", "\x81\x5B", {{F, "\x81"}, {U'[', "["}}},
        {"unassigned with a high trail is one error", "\xC9\xA1x", {{F, "\xC9\xA1"}, {U'x', "x"}}},
        {"0xA2E8 is unassigned", "\xA2\xE8", {{F, "\xA2\xE8"}}},
        {"lead then 0xFF", "\xB0\xFF", {{F, "\xB0\xFF"}}},
        {"cut at the end", "\xB0\xA1\xB0", {{0xAC00, "\xB0\xA1"}, {F, "\xB0"}}},
    });
}

// The first byte chooses the length. 0x8E takes one more byte, counted from U+FF61 at 0xA1: 0xB8
// is 23 further, U+FF78. 0x8F takes two more from JIS X 0212, so 0xB0 0xA1 after it is U+4E02 and
// not the JIS X 0208 character those two bytes make alone.
TEST(EucJpDecoder, DecodesJisCodesAndKatakana) {
    CheckCases<EucJpDecoder>({
        {"ascii", "a<>", {{U'a', "a"}, {U'<', "<"}, {U'>', ">"}}},
        {"JIS X 0208", "\xC6\xFC\xA1\xA1", {{0x65E5, "\xC6\xFC"}, {0x3000, "\xA1\xA1"}}},
        {"half-width katakana", "\x8E\xB8\x8E\xDE", {{0xFF78, "\x8E\xB8"}, {0xFF9E, "\x8E\xDE"}}},
        {"JIS X 0212", "\x8F\xB0\xA1", {{0x4E02, "\x8F\xB0\xA1"}}},
    });
}

// When a three-byte code breaks, both bytes held are one error: 0x8F 0xB0 < gives U+FFFD for the
// first two and then <. This differs from gb18030, where the bytes after the first are read again.
// A third byte that is not ASCII, such as 0x80, joins the error as well.
TEST(EucJpDecoder, ErrorsGiveBackOnlyAscii) {
    CheckCases<EucJpDecoder>({
        {"bytes that lead nothing", "\x80\xA0\xFF", {{F, "\x80"}, {F, "\xA0"}, {F, "\xFF"}}},
        {"lead then markup", "\xC6<", {{F, "\xC6"}, {U'<', "<"}}},
        {"lead then a byte of no JIS cell is one error", "\xC6\x8Ex", {{F, "\xC6\x8E"}, {U'x', "x"}}},
        {"unassigned JIS X 0208 cell", "\xA9\xA1", {{F, "\xA9\xA1"}}},
        {"0x8E past the katakana", "\x8E\xE0", {{F, "\x8E\xE0"}}},
        {"0x8E then ASCII", "\x8E<", {{F, "\x8E"}, {U'<', "<"}}},
        {"0x8F then ASCII", "\x8F" "a", {{F, "\x8F"}, {U'a', "a"}}},
        {"0x8F, a JIS byte, ASCII", "\x8F\xB0<", {{F, "\x8F\xB0"}, {U'<', "<"}}},
        {"0x8F, a JIS byte, 0x80", "\x8F\xB0\x80", {{F, "\x8F\xB0\x80"}}},
        {"unassigned JIS X 0212 cell", "\x8F\xA1\xA1", {{F, "\x8F\xA1\xA1"}}},
        {"cut at the end, two", "\xC6\xFC\x8F\xB0", {{0x65E5, "\xC6\xFC"}, {F, "\x8F\xB0"}}},
        {"cut at the end, one", "a\x8E", {{U'a', "a"}, {F, "\x8E"}}},
    });
}

// Trails 0x40..0x7E are cells 0..62 and 0xA1 goes on at 63, so 0xA4 0x40 is pointer 35 * 157 =
// 5495 and 0xA4 0xA1 is 5558. 0x87 0x45 is pointer 947, whose plane bit adds 0x20000 to the low
// half 0x7267. 0x88 0x62 is 7 * 157 + 34 = 1133, one of the four pairs: the mark follows its
// letter with no bytes, so that the input is not counted twice.
TEST(Big5Decoder, DecodesBig5AndHkscs) {
    CheckCases<Big5Decoder>({
        {"ascii", "a<>", {{U'a', "a"}, {U'<', "<"}, {U'>', ">"}}},
        {"Big5, trails on both sides of 0x7F", "\xA4\x40\xA4\xA1", {{0x4E00, "\xA4\x40"}, {0x4E11, "\xA4\xA1"}}},
        {"the code browsers map that Big5 left out", "\xA1\xFE", {{0xFF0F, "\xA1\xFE"}}},
        {"HKSCS in plane 2", "\x87\x45", {{0x27267, "\x87\x45"}}},
        {"a letter and its mark", "\x88\x62\x88\xA5x",
         {{0x00CA, "\x88\x62"}, {0x0304, ""}, {0x00EA, "\x88\xA5"}, {0x030C, ""}, {U'x', "x"}}},
    });
}

// 0x81 0x40 has a valid trail, but pointer 0 is unassigned, so Unmapped gives the @ back. 0x7F is
// no trail but still ASCII and comes back too, while 0x80 is neither and stays in the error. The
// lead left at the end comes out through Finish.
TEST(Big5Decoder, ErrorsGiveBackOnlyAscii) {
    CheckCases<Big5Decoder>({
        {"0x80 and 0xFF", "\x80\xFF", {{F, "\x80"}, {F, "\xFF"}}},
        {"lead then markup", "\xA4<", {{F, "\xA4"}, {U'<', "<"}}},
        {"unassigned with an ASCII trail", "\x81\x40", {{F, "\x81"}, {U'@', "@"}}},
        {"lead then 0x7F", "\xA4\x7F", {{F, "\xA4"}, {0x7F, "\x7F"}}},
        {"lead then a byte of no trail is one error", "\xA4\x80x", {{F, "\xA4\x80"}, {U'x', "x"}}},
        {"cut at the end", "\xA4\x40\xA4", {{0x4E00, "\xA4\x40"}, {F, "\xA4"}}},
    });
}

// Katakana are single bytes here, 0xB1 being U+FF61 + 0x10. The user-defined area is computed with
// 188 cells to a lead: 0xF9 0xFC is 9 * 188 + 187 = 1879, or 0x757, which gives U+E757.
TEST(ShiftJisDecoder, DecodesJisCodesKatakanaAndTheExtensions) {
    CheckCases<ShiftJisDecoder>({
        {"ascii and 0x80", "a<\x80", {{U'a', "a"}, {U'<', "<"}, {0x80, "\x80"}}},
        {"JIS X 0208, trails on both sides of 0x7F", "\x93\xFA\x96\x7B\x88\x9F",
         {{0x65E5, "\x93\xFA"}, {0x672C, "\x96\x7B"}, {0x4E9C, "\x88\x9F"}}},
        {"half-width katakana", "\xB1\xDF", {{0xFF71, "\xB1"}, {0xFF9F, "\xDF"}}},
        {"NEC row 13", "\x87\x40", {{0x2460, "\x87\x40"}}},
        {"IBM extensions", "\xFA\x40\xFC\x4B", {{0x2170, "\xFA\x40"}, {0x9ED1, "\xFC\x4B"}}},
        {"user-defined area", "\xF0\x40\xF9\xFC", {{0xE000, "\xF0\x40"}, {0xE757, "\xF9\xFC"}}},
    });
}

// Trails end at 0xFC, so 0xFD after a lead is no trail and yet part of the one error. 0xFC 0xFC is
// well formed but lies past the last character of the index, and is covered whole because its
// trail is not ASCII.
TEST(ShiftJisDecoder, ErrorsGiveBackOnlyAscii) {
    CheckCases<ShiftJisDecoder>({
        {"bytes that lead nothing", "\xA0\xFD\xFF", {{F, "\xA0"}, {F, "\xFD"}, {F, "\xFF"}}},
        {"lead then markup", "\x93<", {{F, "\x93"}, {U'<', "<"}}},
        {"lead then 0x7F", "\x93\x7F", {{F, "\x93"}, {0x7F, "\x7F"}}},
        {"lead then a byte of no trail is one error", "\x93\xFDx", {{F, "\x93\xFD"}, {U'x', "x"}}},
        {"unassigned with an ASCII trail", "\x85\x40", {{F, "\x85"}, {U'@', "@"}}},
        {"past the index", "\xFC\xFC", {{F, "\xFC\xFC"}}},
        {"cut at the end", "\x93\xFA\x93", {{0x65E5, "\x93\xFA"}, {F, "\x93"}}},
    });
}

TEST(Iso2022JpDecoder, DecodesTheSetEachEscapeChooses) {
    CheckCases<Iso2022JpDecoder>({
        {"ascii", "a<", {{U'a', "a"}, {U'<', "<"}}},
        {"JIS X 0208 and back", "\x1B$BF|K\\\x1B(Ba", {{0x65E5, "F|"}, {0x672C, "K\\"}, {U'a', "a"}}},
        {"the older JIS X 0208 escape", "\x1B$@F|", {{0x65E5, "F|"}}},
        {"Roman", "\x1B(J\\~a", {{0xA5, "\\"}, {0x203E, "~"}, {U'a', "a"}}},
        {"katakana", "\x1B(I1_", {{0xFF71, "1"}, {0xFF9F, "_"}}},
    });
}

// An escape directly after another is an error, but it still takes effect, as the a read as ASCII
// shows. When ESC begins no known escape, the bytes after it are read again in the current set,
// also at the end of the body, where ESC ( leaves a (. A lead cut by an escape is an error of its
// own, and the escape is then obeyed. A bad trail is not given back, even when it is a line feed.
TEST(Iso2022JpDecoder, ErrorsAsTheStandardHasThem) {
    CheckCases<Iso2022JpDecoder>({
        {"two escapes in a row", "\x1B$B\x1B(Ba", {{F, ""}, {U'a', "a"}}},
        {"an escape naming nothing: the rest read again", "\x1B(Za", {{F, ""}, {U'(', "("}, {U'Z', "Z"}, {U'a', "a"}}},
        {"ESC then a byte that starts none", "\x1B" "a", {{F, ""}, {U'a', "a"}}},
        {"a lead cut by an escape", "\x1B$BF\x1B(Ba", {{F, "F"}, {U'a', "a"}}},
        {"a trail out of range", "\x1B$BF\x0A", {{F, "\x0A"}}},
        {"shift controls in ASCII", "\x0E\x0F", {{F, "\x0E"}, {F, "\x0F"}}},
        {"a byte above 0x7F", "\xA4", {{F, "\xA4"}}},
        {"katakana out of range", "\x1B(I`", {{F, "`"}}},
        {"cut at the end in JIS X 0208", "\x1B$BF", {{F, "F"}}},
        {"cut after ESC", "a\x1B", {{U'a', "a"}, {F, ""}}},
        {"cut after ESC (", "\x1B(", {{F, ""}, {U'(', "("}}},
    });
}

}  // namespace
}  // namespace unicodeconv
