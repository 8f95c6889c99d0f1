// The legacy-charset encoders: every code point they write comes back
// through Ruv's own decoders; the rules the index alone does not give;
// ISO-2022-JP's states; unmappable characters; UTF-8 in pieces. Every code
// point's bytes against the index files and Python's codecs are checked by
// tools/check_legacy_encoders.py (the legacy_encoders_match_codecs test).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "packs/ruvjpn/jpn_decoder.h"
#include "packs/unicode/big5_decoder.h"
#include "packs/unicode/eucjp_decoder.h"
#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/legacy_encoder.h"
#include "sjmap/sjmap.h"

namespace unicodeconv {
namespace {

using C = LegacyCharset;
constexpr C kAll[] = {C::kShiftJis, C::kEucJp, C::kIso2022Jp, C::kGbk, C::kBig5, C::kEucKorean};

struct StringSink {
    std::string* to;
    bool Append(const char* bytes, int n) {
        to->append(bytes, static_cast<std::size_t>(n));
        return true;
    }
};

// A body through one encoder: `use` feeds it, then the body ends.
template <class Use>
std::string Encoded(C charset, Use&& use, Unmappable unmappable = Unmappable::kReference) {
    std::string bytes;
    StringSink sink{&bytes};
    static char room[packframe::Output<StringSink>::kRoomBytes];
    packframe::Output<StringSink> out(sink, room);
    LegacyEncoderState state{};
    WithLegacyEncoder(charset, out, state, [&](auto& encoder) { return use(encoder) && encoder.Finish(unmappable); });
    out.Flush();
    return bytes;
}

std::string Encode(C charset, std::u32string_view text, Unmappable unmappable = Unmappable::kReference) {
    return Encoded(
        charset,
        [&](auto& encoder) {
            for (char32_t cp : text)
                if (!encoder.Put(cp, unmappable)) return false;
            return true;
        },
        unmappable);
}

std::span<const unsigned char> Bytes(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// UTF-8 cut into pieces where `cuts` says.
std::string EncodeUtf8(C charset, std::string_view utf8, const std::vector<std::size_t>& cuts = {}) {
    return Encoded(charset, [&](auto& encoder) {
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            if (!encoder.PutUtf8(Bytes(utf8.substr(from, cut - from)))) return false;
            from = cut;
        }
        return encoder.PutUtf8(Bytes(utf8.substr(from)));
    });
}

std::string Hex(std::string_view bytes) {
    std::string out;
    char two[4];
    for (unsigned char b : bytes) {
        std::snprintf(two, sizeof two, "%02X ", b);
        out += two;
    }
    return out;
}

template <class Decoder>
std::u32string DecodeWith(std::string_view bytes) {
    std::u32string out;
    typename Decoder::State state{};
    auto emit = [&](char32_t cp, const unsigned char*, int) { out += cp; };
    for (unsigned char b : bytes) Decoder::Feed(state, b, emit);
    Decoder::Finish(state, emit);
    return out;
}

std::u32string DecodeCp932(std::string_view bytes) {
    std::u16string wide(bytes.size() + 1, u'\0');
    const int n = sjis2unicode(std::string(bytes).c_str(), wide.data(), static_cast<int>(wide.size()));
    std::u32string out;
    for (int i = 0; i + 1 < n; ++i) out += static_cast<char32_t>(wide[static_cast<std::size_t>(i)]);
    return out;
}

// ISO-2022-JP as the Japanese pack reads it: its decoder makes Shift_JIS
// of the escapes and JIS pairs, which code page 932 then reads.
std::u32string DecodeJis(std::string_view bytes) {
    packframe::DecoderState state{ruvjpn::JP_SINGLE, ruvjpn::ENC_NONE, {0, 0}};
    std::string sjis;
    for (unsigned char b : bytes) {
        unsigned char unit[packframe::kUnitRoom];
        const int n = ruvjpn::DecodeByte(unit, b, state);
        sjis.append(reinterpret_cast<const char*>(unit), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(state.decodeState, ruvjpn::JP_SINGLE) << "not back in ASCII: " << Hex(bytes);
    return DecodeCp932(sjis);
}

std::u32string Decode(C charset, std::string_view bytes) {
    switch (charset) {
    case C::kShiftJis: return DecodeCp932(bytes);
    case C::kEucJp: return DecodeWith<EucJpDecoder>(bytes);
    case C::kIso2022Jp: return DecodeJis(bytes);
    case C::kGbk: return DecodeWith<Gb18030Decoder>(bytes);
    case C::kBig5: return DecodeWith<Big5Decoder>(bytes);
    case C::kEucKorean: return DecodeWith<EucKrDecoder>(bytes);
    }
    return {};
}

// What a decoder gives back for a code point written as another's code.
char32_t ReadBackAs(C charset, char32_t cp) {
    const bool japanese = charset == C::kShiftJis || charset == C::kEucJp || charset == C::kIso2022Jp;
    if (japanese && cp == 0xA5) return '\\';
    if (japanese && cp == 0x203E) return '~';
    if (japanese && cp == 0x2212) return 0xFF0D;
    if (charset == C::kIso2022Jp && cp >= 0xFF61 && cp <= 0xFF9F) return kIso2022JpKatakana[cp - 0xFF61];
    // GB18030-2005's code points, written with the codes 2022 gave others.
    constexpr std::pair<char32_t, char32_t> kGb2005[] = {
        {0xE78D, 0xFE10}, {0xE78E, 0xFE12}, {0xE78F, 0xFE11}, {0xE790, 0xFE13}, {0xE791, 0xFE14}, {0xE792, 0xFE15},
        {0xE793, 0xFE16}, {0xE794, 0xFE17}, {0xE795, 0xFE18}, {0xE796, 0xFE19}, {0xE81E, 0x9FB4}, {0xE826, 0x9FB5},
        {0xE82B, 0x9FB6}, {0xE82C, 0x9FB7}, {0xE832, 0x9FB8}, {0xE843, 0x9FB9}, {0xE854, 0x9FBA}, {0xE864, 0x9FBB}};
    if (charset == C::kGbk)
        for (auto [from, to] : kGb2005)
            if (cp == from) return to;
    return cp;
}

class EveryCodePoint : public ::testing::TestWithParam<C> {};

// Each code point the charset has, written alone, reads back as itself
// (or as the one character its code stands for), and the count of them is
// the index's: a table cut short would lose characters silently.
TEST_P(EveryCodePoint, DecodesBack) {
    const C charset = GetParam();
    int mapped = 0, wrong = 0;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string bytes = Encode(charset, std::u32string(1, cp), Unmappable::kQuestionMark);
        if (bytes == "?") continue;
        ++mapped;
        const std::u32string back = Decode(charset, bytes);
        if (back != std::u32string(1, ReadBackAs(charset, cp)) && ++wrong <= 10)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << " as " << Hex(bytes) << "reads back as U+"
                          << (back.empty() ? 0u : static_cast<unsigned>(back[0]));
    }
    EXPECT_EQ(wrong, 0);
    // Beyond ASCII: the index's code points and what the encoders add.
    const int expected[] = {7326 + 1 + 2 + 63 + 1, 7326 + 2 + 63 + 1, 7326 + 2 + 63 + 1, 23957, 14653, 17048};
    EXPECT_EQ(mapped, expected[static_cast<int>(charset)]);
}

INSTANTIATE_TEST_SUITE_P(LegacyEncoder, EveryCodePoint, ::testing::ValuesIn(kAll),
                         [](const ::testing::TestParamInfo<C>& param) {
                             std::string name;
                             for (char c : LegacyCharsetName(param.param))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// The rules that are code, not index, and the choices among a code
// point's codes.
TEST(LegacyEncoder, WritesWhatBrowsersWrite) {
    struct Case {
        C charset;
        std::u32string text;
        std::string_view bytes;
    };
    const Case cases[] = {
        {C::kShiftJis, U"a\u00A5\u203E\u0080", "a\\~\x80"},
        {C::kShiftJis, U"\u2212\uFF0D", "\x81\x7C\x81\x7C"},
        {C::kShiftJis, U"\uFF71\uFF9F", "\xB1\xDF"},
        {C::kShiftJis, U"\u7E8A\u2170", "\xFA\x5C\xFA\x40"},  // the IBM codes, not NEC's selection of them
        {C::kShiftJis, U"\u3042\u4E9C", "\x82\xA0\x88\x9F"},
        {C::kEucJp, U"\u00A5\u203E\u2212", "\\~\xA1\xDD"},
        {C::kEucJp, U"\uFF71\u3042\u7E8A", "\x8E\xB1\xA4\xA2\xF9\xA1"},
        {C::kGbk, U"\u20AC\u3000\u4E02", "\x80\xA1\xA1\x81\x40"},
        {C::kGbk, U"\uE78D\uFE10\u1E3F", "\xA6\xD9\xA6\xD9\xA8\xBC"},
        {C::kBig5, U"\u2550\u5341\u5345\u3000", "\xF9\xF9\xA4\x51\xA4\xCA\xA1\x40"},
        {C::kBig5, U"\U00020118", "\xFC\xAD"},
        {C::kEucKorean, U"\uAC00\uAC02\u3000", "\xB0\xA1\x81\x41\xA1\xA1"},
    };
    for (const Case& c : cases) {
        const std::string got = Encode(c.charset, c.text);
        EXPECT_EQ(Hex(got), Hex(c.bytes)) << LegacyCharsetName(c.charset);
    }
}

// What a charset lacks is a reference, or '?' where the caller asks.
TEST(LegacyEncoder, UnmappableAsReferenceOrQuestionMark) {
    struct Case {
        C charset;
        std::u32string text;
        std::string_view reference;
        std::string_view question;
    };
    const Case cases[] = {
        {C::kShiftJis, U"a\U0001F600b", "a&#128512;b", "a?b"},
        {C::kEucJp, U"\u4E02\u00E9", "&#19970;&#233;", "??"},  // JIS X 0212 is never written
        {C::kGbk, U"\uE5E5\u00FF\u0080", "&#58853;&#255;&#128;", "???"},  // four-byte codes are never written
        {C::kBig5, U"\u43F0\u00E9", "&#17392;&#233;", "??"},  // HKSCS below lead 0xA1 is never written
        {C::kEucKorean, U"\u4E02", "&#19970;", "?"},
        {C::kIso2022Jp, U"\u00E9", "&#233;", "?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.charset, c.text), c.reference) << LegacyCharsetName(c.charset);
        EXPECT_EQ(Encode(c.charset, c.text, Unmappable::kQuestionMark), c.question) << LegacyCharsetName(c.charset);
    }
}

#define ESC "\x1B"
TEST(LegacyEncoder, Iso2022JpStates) {
    struct Case {
        std::u32string text;
        std::string_view bytes;
    };
    const Case cases[] = {
        {U"", ""},
        {U"ab", "ab"},
        {U"\u3042\u3044a", ESC "$B$\"$$" ESC "(Ba"},
        {U"\u3042", ESC "$B$\"" ESC "(B"},  // the body ends in ASCII
        {U"\u00A5a\\", ESC "(J\\a" ESC "(B\\"},  // Roman keeps ASCII but for 0x5C and 0x7E
        {U"\u3042\u203E", ESC "$B$\"" ESC "(J~" ESC "(B"},
        {U"\uFF71\u2212", ESC "$B%\"!]" ESC "(B"},  // half-width katakana as full-width
        {U"\u3042\U0001F600\u3044", ESC "$B$\"" ESC "(B&#128512;" ESC "$B$$" ESC "(B"},
        {U"\u00A5\u00E9", ESC "(J\\&#233;" ESC "(B"},  // a reference is ASCII in Roman too
        {U"\x0E\x0F\x1B", "&#65533;&#65533;&#65533;"},  // no text can switch the decoder
        {U"\u3042\x1B", ESC "$B$\"" ESC "(B&#65533;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(Encode(C::kIso2022Jp, c.text)), Hex(c.bytes));
    EXPECT_EQ(Encode(C::kIso2022Jp, U"\x1B", Unmappable::kQuestionMark), "?");
    // Within a run of ASCII too, however the run is copied.
    EXPECT_EQ(EncodeUtf8(C::kIso2022Jp, "abcdefghijk\x1B" "(Bxyz\x0E" "abcdefgh\x0F"),
              "abcdefghijk&#65533;(Bxyz&#65533;abcdefgh&#65533;");
}

// Markup the caller writes itself goes out in ASCII.
TEST(LegacyEncoder, AsciiOfTheCallerEndsAnIso2022JpRun) {
    const std::string got = Encoded(C::kIso2022Jp, [](auto& encoder) {
        return encoder.Put(0x3042) && encoder.PutAscii("<p>") && encoder.PutAscii("x");
    });
    EXPECT_EQ(Hex(got), Hex(ESC "$B$\"" ESC "(B<p>x"));
    EXPECT_EQ(Encoded(C::kShiftJis, [](auto& encoder) { return encoder.PutAscii("<p>"); }), "<p>");
}

// UTF-8 fed in any pieces writes what one piece writes; ill-formed bytes
// are U+FFFD (each maximal subpart once), and so is a character the body
// cuts off.
TEST(LegacyEncoder, Utf8InPiecesAsInOne) {
    const std::string text =
        "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC2\xA5" "100 \xE2\x80\xBE\\~ "
        "\xEF\xBD\xB1\xEF\xBE\x9F\xE2\x88\x92 \xF0\x9F\x98\x80 \xEA\xB0\x80\xE4\xB8\x82\x0E"
        "\xE2\x82\xAC\xC3\xA9\xE3\x80\x80</p>\xE3\x81\x82";
    for (C charset : kAll) {
        const std::string whole = EncodeUtf8(charset, text);
        ASSERT_FALSE(whole.empty());
        for (std::size_t cut = 1; cut < text.size(); ++cut)
            ASSERT_EQ(Hex(EncodeUtf8(charset, text, {cut})), Hex(whole)) << LegacyCharsetName(charset) << " cut at " << cut;
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < text.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(Hex(EncodeUtf8(charset, text, everyByte)), Hex(whole)) << LegacyCharsetName(charset);
        // The same text as scalar values.
        std::u32string values;
        Utf8Decoder::State state{};
        for (unsigned char b : text)
            Utf8Decoder::Feed(state, b, [&](char32_t cp, const unsigned char*, int) { values += cp; });
        EXPECT_EQ(Hex(Encode(charset, values)), Hex(whole)) << LegacyCharsetName(charset);
    }
    EXPECT_EQ(EncodeUtf8(C::kShiftJis, "a\xE3\x81" "b\x80\xF0\x9F\x98"), "a&#65533;b&#65533;&#65533;");
    EXPECT_EQ(EncodeUtf8(C::kShiftJis, "\xE3\x81", {1}), "&#65533;");
}

// A body longer than the run the output collects is written whole.
TEST(LegacyEncoder, LongBodyThroughManyRuns) {
    std::string utf8, sjis;
    for (int i = 0; i < 20000; ++i) {
        utf8 += "\xE3\x81\x82<b>\xF0\x9F\x98\x80";
        sjis += "\x82\xA0<b>&#128512;";
    }
    EXPECT_EQ(EncodeUtf8(C::kShiftJis, utf8, {7, 70001}), sjis);
}

TEST(LegacyEncoder, Names) {
    for (C charset : kAll) {
        C named{};
        ASSERT_TRUE(LegacyCharsetNamed(LegacyCharsetName(charset), named)) << LegacyCharsetName(charset);
        EXPECT_EQ(named, charset);
    }
    C named{};
    EXPECT_TRUE(LegacyCharsetNamed("SHIFT_JIS", named));
    EXPECT_EQ(named, C::kShiftJis);
    EXPECT_FALSE(LegacyCharsetNamed("utf-8", named));
    EXPECT_FALSE(LegacyCharsetNamed("shift_jis ", named));
}

}  // namespace
}  // namespace unicodeconv
