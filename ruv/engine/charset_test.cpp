/*
 * Checks the charset choice from its parts up to the whole: label lookup, the Content-Type
 * parameter, the META prescan, and the order in which Choose weighs them. Each test runs a table
 * of inputs through one pure function, so rows are independent and can be added or reordered
 * freely. The row's input or name is printed on failure. The prescan and choice tests also cover
 * when the answer has to wait for more bytes.
 */
#include "ruv/engine/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using charset::Converter;
using charset::Encoding;
using charset::Look;

// Covers trimming at both ends, mixed case and whole-label matching. "utf 8" shows that inner
// spaces are not removed, and the empty label that it is no label.
TEST(CharsetLabels, MatchTrimmedAndInAnyCaseElseAreNoLabel) {
    const struct {
        const char* label;
        std::optional<Encoding> encoding;
    } cases[] = {
        {"utf-8", Encoding::Utf8},       {" \tUTF8\r\n", Encoding::Utf8},     {"Shift_JIS", Encoding::ShiftJis},
        {"x-sjis", Encoding::ShiftJis},  {"windows-31j", Encoding::ShiftJis}, {"EUC-JP", Encoding::EucJp},
        {"iso-2022-jp", Encoding::Iso2022Jp}, {"big5-hkscs", Encoding::Big5}, {"gb2312", Encoding::Gbk},
        {"GBK", Encoding::Gbk},          {"gb18030", Encoding::Gb18030},      {"ks_c_5601-1987", Encoding::EucKr},
        {"euc-kr", Encoding::EucKr},     {"utf-16", Encoding::Utf16Le},       {"utf-16be", Encoding::Utf16Be},
        {"iso-2022-kr", Encoding::Replacement}, {"latin1", Encoding::Other},  {"us-ascii", Encoding::Other},
        {"koi8-r", Encoding::Other},     {"x-user-defined", Encoding::XUserDefined},
        {"utf-7", std::nullopt},         {"", std::nullopt},                  {"utf 8", std::nullopt},
        {"shift_jis2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(charset::ForLabel(c.label), c.encoding) << c.label;
}

// An empty expected value and nullopt are different results here: "charset=" has the parameter
// with an empty value, while a bare "charset" does not have it at all.
TEST(CharsetLabels, ContentTypeParameterQuotedOrNotFirstWins) {
    const struct {
        const char* type;
        std::optional<std::string_view> charset;
    } cases[] = {
        {"text/html; charset=UTF-8", "UTF-8"},
        {"text/html;charset=\"euc-kr\"", "euc-kr"},
        {"text/html; q=1; CHARSET = sjis ; x=1", "sjis"},
        {"text/html; charset=a; charset=b", "a"},
        {"text/html; note=\"a;charset=b\"; charset=c", "c"},
        {"text/html; charset=", ""},
        {"text/html", std::nullopt},
        {"text/html; mycharset=x", std::nullopt},
        {"text/html; charset", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(charset::CharsetParameter(c.type), c.charset) << c.type;
}

TEST(CharsetPrescan, FindsMetaDeclarationsAsABrowserDoes) {
    // This META is well formed but starts at byte 1100, behind the 1024 that are scanned, so it
    // must not be found.
    const std::string far = std::string(1100, ' ') + "<meta charset=big5>";
    const struct {
        std::string head;
        std::optional<Encoding> found;
    } cases[] = {
        {"<meta charset=\"utf-8\">", Encoding::Utf8},
        {"<html><head><META CHARSET=Shift_JIS>", Encoding::ShiftJis},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">", Encoding::EucKr},
        {"<meta content='text/html; charset=\"gbk\"' http-equiv=content-type>", Encoding::Gbk},
        {"<meta/charset=big5>", Encoding::Big5},
        {"<meta content=\"text/html; charset=gbk\">", std::nullopt},  // no pragma
        {"<meta http-equiv=refresh content=\"0; charset=gbk\">", std::nullopt},
        {"<!-- <meta charset=\"utf-8\"> --><meta charset=\"big5\">", Encoding::Big5},
        {"<!--><meta charset=\"big5\">", Encoding::Big5},
        {"<!---><meta charset=euc-jp>", Encoding::EucJp},
        {"<!-- -><meta charset=euc-jp> -->", std::nullopt},
        {"<p title='<meta charset=\"utf-8\">'><meta charset=euc-jp>", Encoding::EucJp},
        {"<?xml encoding=\"utf-8\"?><meta charset=koi8-r>", Encoding::Other},
        {"<meta charset=\"utf-16le\">", Encoding::Utf8},
        {"<meta charset=\"x-user-defined\">", Encoding::Other},
        {"<meta charset=\"bogus\"><meta charset=\"big5\">", Encoding::Big5},
        {"<meta charset=bogus content=\"text/html; charset=big5\" http-equiv=content-type>", std::nullopt},
        {"<meta charset=big5 charset=utf-8>", Encoding::Big5},
        {"<meta content=\"charset=gbk\" charset=utf-8 http-equiv=content-type>", Encoding::Gbk},
        {"<metacharset=utf-8>", std::nullopt},
        {far, std::nullopt},
    };
    for (const auto& c : cases) {
        // `complete` is true, so each row gets a final answer and NeedMore cannot occur.
        charset::Prescan p = charset::PrescanMeta(c.head, true);
        // The encoding is compared only when the look is Found. Otherwise it holds the filler
        // Other, which would look the same as the real result of the koi8-r row.
        EXPECT_EQ(p.look == Look::Found ? std::optional(p.encoding) : std::nullopt, c.found) << c.head;
        if (!c.found) {
            EXPECT_EQ(p.look, Look::NotFound) << c.head;
        }
    }
}

// Runs the same unfinished heads twice, with and without more bytes to come: only `complete` turns
// NeedMore into NotFound.
TEST(CharsetPrescan, WaitsUntilTheBodyEndsOrTheLookIsFull) {
    // The heads stop inside a value, inside an open comment that hides a whole META, inside a tag,
    // and after a finished tag that declares nothing.
    for (std::string head : {"<meta charset=\"ut", "<!-- <meta charset=utf-8>", "<p", "<html>"}) {
        EXPECT_EQ(charset::PrescanMeta(head, false).look, Look::NeedMore) << head;
        EXPECT_EQ(charset::PrescanMeta(head, true).look, Look::NotFound) << head;
    }
    // 2,004 bytes of open comment: the look is full at 1024, so the answer is final although the
    // body goes on.
    const std::string open = "<!--" + std::string(2000, 'x');
    EXPECT_EQ(charset::PrescanMeta(open, false).look, Look::NotFound);
    // A declaration whose '>' has arrived is reported at once, without waiting for the look to
    // fill.
    EXPECT_EQ(charset::PrescanMeta("<meta charset=\"utf-8\"> and more to come", false).look, Look::Found);
}

// One call of Choose with its expected result. `converter` and `skip` are compared only when
// `decided` is true, so in waiting rows they are fillers.
struct ChoiceCase {
    const char* name;
    // Built from a C string in many rows, so such a literal ends at its first zero byte:
    // "\xFE\xFF\0h" arrives as just the two bytes of the mark, which is enough to decide.
    std::string head;
    bool ended;
    bool html;
    std::optional<std::string_view> declared;
    bool decided;
    Converter converter;
    std::size_t skip;
};

// The rows set the sources against each other in their order of rank, then try the edges of the
// UTF-8 sniff: cut sequences, surrogates, overlong forms and values past the last code point.
TEST(CharsetChoice, FollowsTheOrderMarkHeaderMetaSniffPack) {
    // 0x93 cannot start a UTF-8 sequence, so the sniff rejects this text at its first non-ASCII
    // byte.
    const std::string sjis = "<p>\x93\xfa\x96\x7b</p>";
    const std::string utf8 = "<p>\xe6\x97\xa5\xe6\x9c\xac</p>";
    // One byte short of the look. With E6 97 A5 appended, E6 falls on index 1023 and the other two
    // bytes lie outside, so the sniff sees a sequence cut by the look itself.
    const std::string asciiHead(1023, 'a');
    const ChoiceCase cases[] = {
        {"utf-8 mark over a header", "\xEF\xBB\xBFhi", false, true, "iso-8859-1", true, Converter::Utf8, 3},
        {"utf-16 marks: unchanged", "\xFE\xFF\0h", false, true, std::nullopt, true, Converter::Unchanged, 0},
        {"utf-16le mark", "\xFF\xFEh\0", false, false, "utf-8", true, Converter::Unchanged, 0},
        {"a mark's start waits", "\xEF\xBB", false, true, "utf-8", false, Converter::ActivePack, 0},
        {"a mark's start at the end", "\xEF\xBB", true, false, std::nullopt, true, Converter::ActivePack, 0},
        {"nothing yet", "", false, true, "utf-8", false, Converter::ActivePack, 0},
        {"header over meta", "<meta charset=utf-8>", false, true, "Shift_JIS", true, Converter::Japanese, 0},
        {"header big5", "a", false, false, "big5", true, Converter::Big5, 0},
        {"header euc-jp", "a", false, true, "x-euc-jp", true, Converter::EucJp, 0},
        {"header iso-2022-jp: the pack", "a", false, true, "csiso2022jp", true, Converter::Japanese, 0},
        {"meta euc-jp", "<meta charset=cseucpkdfmtjapanese>", true, true, std::nullopt, true, Converter::EucJp, 0},
        {"meta big5-hkscs", "<meta charset=big5-hkscs>", true, true, std::nullopt, true, Converter::Big5, 0},
        {"header gb2312", "a", false, true, "gb2312", true, Converter::Gb18030, 0},
        {"header euc-kr", "a", false, true, "korean", true, Converter::EucKr, 0},
        {"header latin1: unchanged", utf8, false, true, "ISO-8859-1", true, Converter::Unchanged, 0},
        {"header utf-16: unchanged", "a", false, true, "utf-16", true, Converter::Unchanged, 0},
        {"unknown header label falls through", sjis, true, true, "bogus", true, Converter::ActivePack, 0},
        {"meta decides early", "<meta charset=euc-kr>" + sjis, false, true, std::nullopt, true, Converter::EucKr, 0},
        {"no meta for plain text", "<meta charset=euc-kr>", true, false, std::nullopt, true, Converter::ActivePack, 0},
        {"undeclared waits for the look", sjis, false, true, std::nullopt, false, Converter::ActivePack, 0},
        {"undeclared utf-8", utf8, true, true, std::nullopt, true, Converter::Utf8, 0},
        {"undeclared plain utf-8", utf8, true, false, std::nullopt, true, Converter::Utf8, 0},
        {"undeclared legacy", sjis, true, true, std::nullopt, true, Converter::ActivePack, 0},
        {"undeclared ascii", "<p>hi</p>", true, true, std::nullopt, true, Converter::ActivePack, 0},
        {"utf-8 cut by the look", asciiHead + "\xe6\x97\xa5", false, true, std::nullopt, true, Converter::Utf8, 0},
        {"utf-8 cut by the body's end", "abc\xe6\x97", true, true, std::nullopt, true, Converter::ActivePack, 0},
        {"non-ascii past the look", std::string(1024, 'a') + "\xe6\x97\xa5", false, true, std::nullopt, true,
         Converter::ActivePack, 0},
        {"surrogate", "a\xed\xa0\x80", true, true, std::nullopt, true, Converter::ActivePack, 0},
        {"overlong", "a\xc0\x80", true, true, std::nullopt, true, Converter::ActivePack, 0},
        {"above U+10FFFF", "a\xf4\x90\x80\x80", true, true, std::nullopt, true, Converter::ActivePack, 0},
        {"four bytes", "a\xf0\x9f\x98\x80", true, false, std::nullopt, true, Converter::Utf8, 0},
        {"one stray byte", utf8 + "\x80", true, true, std::nullopt, true, Converter::ActivePack, 0},
    };
    for (const ChoiceCase& c : cases) {
        charset::Choice got = charset::Choose(c.head, c.ended, c.html, c.declared);
        EXPECT_EQ(got.decided, c.decided) << c.name;
        // Stops here for rows that wait, and also when `decided` was already reported as wrong, so
        // that the fillers do not add misleading failures.
        if (!c.decided || !got.decided) continue;
        EXPECT_EQ(got.converter, c.converter) << c.name;
        // Only the UTF-8 mark row expects 3; in every other decided row the body is converted or
        // relayed from its first byte.
        EXPECT_EQ(got.skip, c.skip) << c.name;
    }
}

}  // namespace
