// The Unicode converters with a memory sink: where each character stands
// decides how it is written, every split of a body converts alike, and the
// output reads back as the original text.
#include "packs/unicode/unicode_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/big5_decoder.h"
#include "packs/unicode/eucjp_decoder.h"
#include "packs/unicode/shiftjis_decoder.h"
#include "packs/unicode/unicode_convert_impl.h"
#include "packs/unicode/utf8_decoder.h"
#include "testsupport/memory_sink.h"
#include "testsupport/support.h"

namespace {

using testsupport::MemorySink;
using Converter = int (*)(MemorySink&, const ResponseState&, RuvBuf&, const unsigned char*, int, bool,
                          unicodeconv::HostHook, BodyOutput*);

// Instantiations held as plain pointers, so that a table of cases can name its decoder as data. A
// call through a pointer has no default arguments: hook and output must be spelled out.
constexpr Converter kUtf8 = &unicodeconv::ConvertWith<unicodeconv::Utf8Decoder, MemorySink>;
constexpr Converter kGb = &unicodeconv::ConvertWith<unicodeconv::Gb18030Decoder, MemorySink>;
constexpr Converter kKr = &unicodeconv::ConvertWith<unicodeconv::EucKrDecoder, MemorySink>;
constexpr Converter kJp = &unicodeconv::ConvertWith<unicodeconv::EucJpDecoder, MemorySink>;
constexpr Converter kB5 = &unicodeconv::ConvertWith<unicodeconv::Big5Decoder, MemorySink>;
constexpr Converter kSj = &unicodeconv::ConvertWith<unicodeconv::ShiftJisDecoder, MemorySink>;

// Views the same memory without a copy, so the text must outlive the call.
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Converts `text` in runs cut at `cuts`, then ends the body; link hosts
// through `toAscii` when there is one.
std::string ConvertInRuns(Converter convert, ContentMode mode, std::string_view text,
                          const std::vector<std::size_t>& cuts = {}, RuvBuf* end = nullptr,
                          HostToAscii toAscii = nullptr, BodyOutput* output = nullptr) {
    // One buffer record, one response and one host record serve every run below: what a cut leaves
    // unfinished is found there by the next call.
    MemorySink sink;
    RuvBuf out = testsupport::NewRuvBuf();
    ResponseState response = testsupport::NewResponseState(mode);
    LinkHost host{};
    const unicodeconv::HostHook hook{&host, toAscii};
    std::size_t from = 0;
    // One run more than there are cuts, the last reaching the end of the text: the cut 3 in ten
    // bytes gives 0 to 3 and 3 to 10. Cuts must ascend, or a run's count would be negative.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        EXPECT_EQ(convert(sink, response, out, Bytes(text) + from, static_cast<int>(to - from), false, hook, output), 1);
        from = to;
    }
    // Ends the body in a call of its own, without bytes, so an incomplete last character and an
    // open FONT element are settled here and not in the last run.
    EXPECT_EQ(convert(sink, response, out, nullptr, 0, true, hook, output), 1);
    // Copied after the finishing call: callers compare the record as the end of the body leaves
    // it.
    if (end != nullptr) *end = out;
    return sink.sent;
}

std::string Html(std::string_view text) { return ConvertInRuns(kUtf8, CONTENT_HTML, text); }

struct Case {
    const char* what;
    const char* input;
    const char* output;
};

// A macro because the compiler joins neighbouring string literals; a constant could not stand
// inside the expected texts below.
#define FONT "<FONT FACE=\"F\">"

TEST(UnicodeConvert, EachCharacterIsWrittenAsItsPlaceNeeds) {
    const Case cases[] = {
        {"page text in FONT", "<p>日本</p>", "<p>" FONT "&#26085;&#26412;</FONT></p>"},
        {"Latin-1 bare, outside FONT", "<p>é日ü</p>", "<p>&#233;" FONT "&#26085;</FONT>&#252;</p>"},
        {"astral: full code point", "𠮷", FONT "&#134071;</FONT>"},
        {"TITLE: bare", "<title>日本</title>x", "<title>&#26085;&#26412;</title>x"},
        {"TEXTAREA: bare", "<TEXTAREA name=q>日</TEXTAREA>", "<TEXTAREA name=q>&#26085;</TEXTAREA>"},
        {"SCRIPT: JavaScript escapes, surrogate pairs", "<script>s=\"日𠮷\"</script>",
         "<script>s=\"\\u65E5\\uD842\\uDFB7\"</script>"},
        {"SCRIPT content has no tags", "<script>if(a<b)s='<p>日'</script>日",
         "<script>if(a<b)s='<p>\\u65E5'</script>" FONT "&#26085;</FONT>"},
        {"SCRIPT ends only at its own end tag", "<script>s='</scripts>日'</script >日",
         "<script>s='</scripts>\\u65E5'</script >" FONT "&#26085;</FONT>"},
        {"STYLE: CSS escapes", "<style>p:after{content:'日'}</style>", "<style>p:after{content:'\\65E5 '}</style>"},
        {"URL attributes: the original bytes", "<a href=\"/東?q=é\">", "<a href=\"/%E6%9D%B1?q=%C3%A9\">"},
        {"URL attributes: single-quoted, unquoted, any case", "<img SRC='東' alt=x><form action=東.cgi>",
         "<img SRC='%E6%9D%B1' alt=x><form action=%E6%9D%B1.cgi>"},
        {"other attributes: bare", "<img alt=\"東\" title='東' data-x=東>",
         "<img alt=\"&#26481;\" title='&#26481;' data-x=&#26481;>"},
        {"a quoted '>' stays in the value", "<a title=\"a>東\" href=\"東\">東</a>",
         "<a title=\"a>&#26481;\" href=\"%E6%9D%B1\">" FONT "&#26481;</FONT></a>"},
        {"a value's URL-ness ends with it", "<a href=x title=東>", "<a href=x title=&#26481;>"},
        {"comments: bare, and no element opens in one", "<!-- <script> 日 -->日",
         "<!-- <script> &#26085; -->" FONT "&#26085;</FONT>"},
        {"'<' before a non-letter is text", "a < 日", "a < " FONT "&#26085;</FONT>"},
        {"malformed: one U+FFFD per maximal subpart", "\xE6\x9D<\xFF\xF0\x9F\x98",
         FONT "&#65533;</FONT><" FONT "&#65533;&#65533;</FONT>"},
        {"malformed in a URL: the bytes as they came", "<a href=\"\xE6\x9D\">", "<a href=\"%E6%9D\">"},
        // "&#128;" would read as windows-1252's euro sign.
        {"C1 controls: left out of text and markup", "<p title=\"a\xC2\x85z\">x\xC2\x80日\xC2\x9F\xC2\xA0</p>",
         "<p title=\"az\">x" FONT "&#26085;</FONT>&#160;</p>"},
        {"C1 controls: exactly in URLs, scripts and styles",
         "<a href=\"\xC2\x80\"><script>'\xC2\x9F'</script><style>b{content:'\xC2\x80'}</style>",
         "<a href=\"%C2%80\"><script>'\\u009F'</script><style>b{content:'\\80 '}</style>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Html(c.input), c.output) << c.what;
}

std::string InForm(std::string_view text, unicodeconv::OutputForm form, const std::vector<std::size_t>& cuts = {},
                   ContentMode mode = CONTENT_HTML) {
    // A new BodyOutput for each body, kept over its runs: the charset form has state of its own
    // that must carry from one call to the next.
    BodyOutput output{form};
    return ConvertInRuns(kUtf8, mode, text, cuts, nullptr, nullptr, &output);
}

// The kind selects the template instantiation in ConvertInForm, while the charset is read from the
// form at run time; the reference form needs none.
constexpr unicodeconv::OutputForm kNcr{unicodeconv::OutputForm::Kind::kNcr};
constexpr unicodeconv::OutputForm kSjis{unicodeconv::OutputForm::Kind::kCharset, unicodeconv::LegacyCharset::kShiftJis};
constexpr unicodeconv::OutputForm kIso{unicodeconv::OutputForm::Kind::kCharset, unicodeconv::LegacyCharset::kIso2022Jp};

// The other forms change what characters become, never the markup: no
// FONT element anywhere, URLs with their original bytes.
TEST(UnicodeConvert, ReferenceAndCharsetFormsInEachPlace) {
    struct FormCase {
        const char* what;
        unicodeconv::OutputForm form;
        const char* input;
        const char* output;
    };
    const FormCase cases[] = {
        {"ncr: page text bare", kNcr, "<p>日本é</p>", "<p>&#26085;&#26412;&#233;</p>"},
        {"ncr: scripts and URLs as in FONT", kNcr, "<a href=\"/日\"><script>'日'</script>",
         "<a href=\"/%E6%97%A5\"><script>'\\u65E5'</script>"},
        {"sjis: text as its bytes, the rest as references", kSjis, "<p>日本😀é</p>",
         "<p>\x93\xFA\x96\x7B&#128512;&#233;</p>"},
        {"sjis: attribute values and the title too", kSjis, "<title>日</title><img alt=\"本\">",
         "<title>\x93\xFA</title><img alt=\"\x96\x7B\">"},
        {"sjis: URLs keep the original bytes", kSjis, "<a href=\"/日?q=本\">日</a>",
         "<a href=\"/%E6%97%A5?q=%E6%9C%AC\">\x93\xFA</a>"},
        {"sjis: scripts and styles, their escape where the charset has none", kSjis,
         "<script>s='日😀'</script><style>p{content:'本😀'}</style>",
         "<script>s='\x93\xFA\\uD83D\\uDE00'</script><style>p{content:'\x96\x7B\\1F600 '}</style>"},
        {"iso-2022-jp: back to ASCII before markup and at the end", kIso, "<p>日a本</p>日",
         "<p>\x1B$BF|\x1B(Ba\x1B$BK\\\x1B(B</p>\x1B$BF|\x1B(B"},
        {"iso-2022-jp: a reference in ASCII", kIso, "日😀", "\x1B$BF|\x1B(B&#128512;"},
        {"iso-2022-jp: a script's escape in ASCII", kIso, "<script>'日😀'</script>",
         "<script>'\x1B$BF|\x1B(B\\uD83D\\uDE00'</script>"},
    };
    for (const FormCase& c : cases) EXPECT_EQ(InForm(c.input, c.form), c.output) << c.what;
    // In plain mode the brackets are text and must be escaped, whatever form the characters take.
    EXPECT_EQ(InForm("a<b>日", kSjis, {}, CONTENT_PLAIN), "a&lt;b&gt;\x93\xFA");
}

// ISO-2022-JP's character set carries across calls: any cut gives the
// bytes of the whole.
TEST(UnicodeConvert, EverySplitOfAnIso2022JpBodyWritesAlike) {
    const std::string page = "<p title=\"日\">日本a日</p><script>'本'</script>日";
    // The uncut body is the yardstick here; the form cases above pin the bytes themselves.
    const std::string whole = InForm(page, kIso);
    // Cuts fall inside the three-byte characters as well as between them, so the decoder's pending
    // bytes and the writer's current character set are both carried over.
    for (std::size_t cut = 1; cut < page.size(); ++cut) EXPECT_EQ(InForm(page, kIso, {cut}), whole) << cut;
}

// A run of characters that ends exactly where the bytes end, in a buffer
// of exactly their size: nothing past the end is read (the sanitizer
// builds see any such read).
TEST(UnicodeConvert, ARunEndingWithTheBytesReadsNoFurther) {
    // The cases end a run in different ways: on a three-byte character, on Latin-1, which the text
    // loop leaves to the decoder, on a four-byte character, on a Shift_JIS pair and on a single
    // katakana byte.
    const std::pair<Converter, std::string_view> cases[] = {
        {kUtf8, "\xE6\x97\xA5\xE6\x9C\xAC"}, {kUtf8, "a\xC3\xA9\xC3\xA9"}, {kUtf8, "\xF0\xA0\xAE\xB7"},
        {kSj, "\x93\xFA\x96\x7B"}, {kSj, "a\xB1"}};
    for (const auto& [convert, text] : cases) {
        // A literal has a terminating zero after its text, so one byte read too many would go
        // unnoticed there. The vector's elements end with the text.
        const std::vector<unsigned char> exact(text.begin(), text.end());
        MemorySink sink;
        RuvBuf out = testsupport::NewRuvBuf();
        ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
        EXPECT_EQ(convert(sink, response, out, exact.data(), static_cast<int>(exact.size()), false, {}, nullptr), 1);
        EXPECT_EQ(convert(sink, response, out, nullptr, 0, true, {}, nullptr), 1);
        // The same text converted from the literal must give the same output, so the exact buffer
        // changes nothing but what lies behind it.
        EXPECT_EQ(sink.sent, ConvertInRuns(convert, CONTENT_HTML, text));
    }
}

TEST(UnicodeConvert, PlainTextEscapesBracketsAndHasNoMarkup) {
    // The title tag is text here and opens no element, so 日 gets its FONT element as in page text,
    // while é stays a bare reference.
    EXPECT_EQ(ConvertInRuns(kUtf8, CONTENT_PLAIN, "<title>日</title>é"),
              "&lt;title&gt;" FONT "&#26085;</FONT>&lt;/title&gt;&#233;");
}

TEST(UnicodeConvert, TheBodysEndCompletesACharacterAsUFFFD) {
    // E6 9D waits in the record through the first call, since a third byte could still follow; the
    // finishing call turns it into one U+FFFD.
    EXPECT_EQ(Html("a\xE6\x9D"), "a" FONT "&#65533;</FONT>");
    // The replacement takes the form of its place too: a script escape, with the unclosed string
    // and element left as they are.
    EXPECT_EQ(Html("<script>s='\xF0\x9F"), "<script>s='\\uFFFD");
    // Three bytes of a four-byte gb18030 character are held, and together they give a single
    // U+FFFD.
    EXPECT_EQ(ConvertInRuns(kGb, CONTENT_HTML, "\x95\x34\xB2"), FONT "&#65533;</FONT>");
}

// A FONT element open when a call ends stays open for the next one; the
// end of the body closes it, in every mode.
TEST(UnicodeConvert, TheEndOfTheBodyClosesTheFontElement) {
    struct End {
        Converter convert;
        ContentMode mode;
        // What the sink must hold before the body is ended, which is the full output less its
        // closing tag.
        std::string body, untilEnd;
    };
    // One case for each content mode, each with its own decoder. B0 A1 is 가, U+AC00 or 44032; 96
    // 7C is 東, U+6771 or 26481.
    const End ends[] = {
        {kKr, CONTENT_HTML, "<p>\xB0\xA1", "<p>" FONT "&#44032;"},
        {kUtf8, CONTENT_PLAIN, "日", FONT "&#26085;"},
        {kGb, CONTENT_RAW, "\x96\x7C", FONT "&#26481;"},
    };
    for (const End& e : ends) {
        MemorySink sink;
        RuvBuf out = testsupport::NewRuvBuf();
        ResponseState response = testsupport::NewResponseState(e.mode);
        // Converts directly and not through ConvertInRuns, because the state between the last
        // bytes and the end of the body is what matters. ASSERT stops the test here, as the later
        // checks mean nothing after a failure.
        ASSERT_EQ(e.convert(sink, response, out, Bytes(e.body), static_cast<int>(e.body.size()), false, {}, nullptr), 1);
        EXPECT_EQ(sink.sent, e.untilEnd);
        // The record tells the next call that the element is open: 2 while it is, 1 once it has
        // been closed.
        EXPECT_EQ(out.fontState, 2);
        ASSERT_EQ(e.convert(sink, response, out, nullptr, 0, true, {}, nullptr), 1);
        EXPECT_EQ(sink.sent, e.untilEnd + "</FONT>");
        EXPECT_EQ(out.fontState, 1);
    }
    // The tag already closes the element, so the finishing call must not write a second closing
    // tag.
    EXPECT_EQ(ConvertInRuns(kUtf8, CONTENT_HTML, "日<b>"), FONT "&#26085;</FONT><b>");  // closed once
}

// A piece longer than a run of output (a tag's long name, a link's host
// held whole) reaches the sink in appends of at most 512 bytes.
TEST(UnicodeConvert, ALongPieceGoesOutInAppendsOfAtMost512) {
    std::string name = "T", host;
    // Gives 801 characters with the leading T, more than one append may hold. The name starts with
    // a letter, without which '<' would be text and open no tag.
    for (int i = 0; i < 400; ++i) name += std::to_string(i % 10) + "Z";
    // Each 東 takes three bytes, 255 together, the longest host that is still held; written as
    // %E6%9D%B1 it grows to 765 characters.
    for (int i = 0; i < 85; ++i) host += "東";
    const std::string hostOut = [] {
        std::string s;
        for (int i = 0; i < 85; ++i) s += "%E6%9D%B1";
        return s;
    }();
    const std::pair<std::string, std::string> cases[] = {
        {"<" + name + ">日", "<" + name + ">" FONT "&#26085;</FONT>"},
        {"<a href=\"http://" + host + "\">", "<a href=\"http://" + hostOut + "\">"},
    };
    for (const auto& [page, expected] : cases) {
        MemorySink sink;
        RuvBuf out = testsupport::NewRuvBuf();
        ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
        LinkHost held{};
        // A hook that refuses the host: it is held whole first and then goes out in its long
        // percent form, as one piece. Without captures the lambda converts to the plain function
        // pointer that HostToAscii is.
        const unicodeconv::HostHook hook{&held, [](std::string_view, std::string*) { return false; }};
        ASSERT_EQ(kUtf8(sink, response, out, Bytes(page), static_cast<int>(page.size()), false, hook, nullptr), 1);
        ASSERT_EQ(kUtf8(sink, response, out, nullptr, 0, true, hook, nullptr), 1);
        EXPECT_EQ(sink.sent, expected);
        // The limit is on single appends and not on the total, which is above it in both cases.
        // Twenty characters of the page are enough to name the case.
        EXPECT_LE(sink.largestAppend, RUVBUF_FLUSH_AT) << expected.substr(0, 20);
    }
}

// The four bytes 95 34 B2 35 count in mixed steps of 12600, 1260, 10 and 1 from 90 30 81 30: 5 *
// 12600 + 4 * 1260 + 49 * 10 + 5 = 68535, or 0x10BB7. Added to U+10000 that is U+20BB7, 134071.
TEST(UnicodeConvert, GbkGb18030AndEucKr) {
    // 東 in GBK, 𠮷 in four bytes, the euro sign's GBK byte, 한 in EUC-KR.
    EXPECT_EQ(ConvertInRuns(kGb, CONTENT_HTML, "<b>\x96\x7C\x95\x34\xB2\x35\x80</b><title>\x96\x7C</title>"),
              "<b>" FONT "&#26481;&#134071;&#8364;</FONT></b><title>&#26481;</title>");
    // 81 30 81 30 is the first four-byte code. The decoder does yield a character, and the writer
    // leaves it out of the text.
    EXPECT_EQ(ConvertInRuns(kGb, CONTENT_HTML, "a\x81\x30\x81\x30z"), "az");  // U+0080, a C1 control
    // The second byte, 7C, is ASCII '|' by itself, but as part of a character it is
    // percent-encoded along with the first.
    EXPECT_EQ(ConvertInRuns(kGb, CONTENT_HTML, "<a href=\"\x96\x7C\">"), "<a href=\"%96%7C\">");
    EXPECT_EQ(ConvertInRuns(kKr, CONTENT_HTML, "<p>\xC7\xD1</p><script>'\xC7\xD1'</script>"),
              "<p>" FONT "&#54620;</FONT></p><script>'\\uD55C'</script>");
}

// In EUC-JP 8E announces one half-width katakana byte: B8 lies 0x17 above A1, so U+FF61 + 0x17 =
// U+FF78, 65400. 8F announces a two-byte JIS X 0212 code, and a URL keeps all three of its bytes.
TEST(UnicodeConvert, EucJpAndBig5) {
    // 日, ｸ, 丂 (JIS X 0212) in EUC-JP; 一 and Ê̄ (one code, two code points) in Big5.
    EXPECT_EQ(ConvertInRuns(kJp, CONTENT_HTML, "<b>\xC6\xFC\x8E\xB8\x8F\xB0\xA1</b><a href=\"\x8F\xB0\xA1\">"),
              "<b>" FONT "&#26085;&#65400;&#19970;</FONT></b><a href=\"%8F%B0%A1\">");
    // One Big5 code emits two characters. The first, U+00CA, is Latin-1 and stands outside FONT,
    // the second, U+0304, inside; the script gets two escapes. In the URL the pair of bytes must
    // still appear once, not once per character.
    EXPECT_EQ(ConvertInRuns(kB5, CONTENT_HTML, "<b>\xA4\x40\x88\x62</b><a href=\"\x88\x62\"><script>'\x88\x62'</script>"),
              "<b>" FONT "&#19968;</FONT>&#202;" FONT "&#772;</FONT></b><a href=\"%88%62\"><script>'\\u00CA\\u0304'</script>");
}

// A page with every place in it, for each converter.
struct Page {
    const char* what;
    Converter convert;
    // Built from a literal, so it ends at the first zero byte: a page with U+0000 in it would need
    // another constructor.
    std::string text;
};

// Besides whole characters in several places, each page has sequences broken off by '<' or another
// byte, and all but the UTF-8 page end inside a character, so the finishing call has work to do.
// When editing, mind that a hex escape takes in any hex digits that follow it: the character after
// one must not be 0 to 9 or A to F.
const Page kPages[] = {
    {"UTF-8", kUtf8,
     "<html><head><title>東京 é</title><style>b{content:'𠮷'}</style>"
     "<script>var s=\"<日本>\";if(a<b){}</script></head><body>"
     "<!-- 注 --><a href=\"/東?é\" title='東 x'>東京𠮷é</a><textarea>日</textarea>"
     "\xE6\x9D<\xFF\xF0\x9F\x98 end 日"},
    {"GBK/gb18030", kGb,
     "<title>\x96\x7C</title><a href=\"\x96\x7C\" alt=\x95\x34\xB2\x35>\x96\x7C\x95\x34\xB2\x35\x80"
     "</a><script>'\x96\x7C'</script>\x81<\x95\x34\x20x\x96"},
    {"EUC-KR", kKr,
     "<title>\xC7\xD1</title><a href=\"\xC7\xD1\">\xC7\xD1\xB1\xDB</a><style>\xC7\xD1</style>\xC7<\xC7"},
    {"EUC-JP", kJp,
     "<title>\xC6\xFC\x8E\xB8</title><a href=\"\x8F\xB0\xA1\">\xC6\xFC\x8F\xB0\xA1\x8E\xB8</a><style>\x8E\xDE"
     "</style>\x8F\xB0<\x8E<\xC6\x8F"},
    {"Big5", kB5,
     "<title>\xA4\x40\x88\x62</title><a href=\"\x88\x62\">\xA4\x40\x88\xA5\x87\x45</a><script>'\x88\x62'</script>"
     "\xA4<\x81\x40\xA4"},
};

// Equal output alone could hide a state that differs and would show later, so the records are
// compared as well. The decoder's state is compared byte by byte, unused bytes included.
void ExpectSameRecord(const RuvBuf& a, const RuvBuf& b, const std::string& where) {
    EXPECT_EQ(a.fontState, b.fontState) << where;
    EXPECT_EQ(a.element, b.element) << where;
    EXPECT_EQ(a.markupState, b.markupState) << where;
    EXPECT_EQ(0, std::memcmp(a.decoderState, b.decoderState, sizeof a.decoderState)) << where;
}

TEST(UnicodeConvert, EverySplitOfABodyConvertsAlike) {
    for (const Page& page : kPages) {
        RuvBuf whole{};
        const std::string expected = ConvertInRuns(page.convert, CONTENT_HTML, page.text, {}, &whole);
        // The cuts 0 and size are left out: they would add an empty run and divide nothing.
        for (std::size_t cut = 1; cut < page.text.size(); ++cut) {
            RuvBuf split{};
            EXPECT_EQ(ConvertInRuns(page.convert, CONTENT_HTML, page.text, {cut}, &split), expected)
                << page.what << " cut at " << cut;
            ExpectSameRecord(split, whole, std::string(page.what) + " cut at " + std::to_string(cut));
        }
        std::vector<std::size_t> everyByte;
        // Cuts at 1 to size - 1 make runs of one byte each, so a sequence of four bytes is carried
        // through three calls, which a single cut cannot show.
        for (std::size_t i = 1; i < page.text.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(ConvertInRuns(page.convert, CONTENT_HTML, page.text, everyByte), expected) << page.what;
        // Plain mode has no expected text of its own here; the uncut conversion in the same mode
        // serves as one.
        EXPECT_EQ(ConvertInRuns(page.convert, CONTENT_PLAIN, page.text, everyByte),
                  ConvertInRuns(page.convert, CONTENT_PLAIN, page.text))
            << page.what;
    }
}

// ---- Link hosts

// The engine's hook stood in for: the few names these tests know.
bool KnownHosts(std::string_view utf8Host, std::string* out) {
    // The names are UTF-8 whatever the page's encoding: the GBK bytes D6 D0 B9 FA must arrive here
    // as 中国. They are matched as whole hosts, so the www name needs its own entry.
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"日本語.jp", "xn--wgv71a119e.jp"},
        {"www.日本語.jp", "www.xn--wgv71a119e.jp"},
        {"中国.cn", "xn--fiqs8s.cn"},
        {"한국.kr", "xn--3e0b707e.kr"},
    };
    for (const auto& [from, to] : kNames) {
        if (utf8Host == from) {
            *out = to;
            return true;
        }
    }
    // A refusal, after which the writer gives the host's original bytes in percent form.
    return false;
}

// Takes every host, to show where a host is cut off.
bool AnyHost(std::string_view, std::string* out) {
    *out = "any.example";
    return true;
}

// A hook that answers what must never go into a value.
bool BadAnswer(std::string_view, std::string* out) {
    *out = "a\"b";
    // Claims success, so it is left to the writer to turn the answer down: a quote in it would end
    // the attribute's value early.
    return true;
}

// Every split of `text` (at one index, and at every byte) converts as the whole.
void ExpectEverySplit(Converter convert, std::string_view text, const std::string& expected, HostToAscii toAscii,
                      const char* what) {
    // The uncut text comes first, so a wrong expectation shows up apart from a fault that depends
    // on a cut.
    EXPECT_EQ(ConvertInRuns(convert, CONTENT_HTML, text, {}, nullptr, toAscii), expected) << what;
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        // Collected along the way: after the loop the list has every inner index, for the run of
        // single bytes below.
        everyByte.push_back(cut);
        EXPECT_EQ(ConvertInRuns(convert, CONTENT_HTML, text, {cut}, nullptr, toAscii), expected)
            << what << " cut at " << cut;
    }
    EXPECT_EQ(ConvertInRuns(convert, CONTENT_HTML, text, everyByte, nullptr, toAscii), expected) << what;
}

struct LinkCase {
    const char* what;
    Converter convert;
    std::string input;
    std::string output;
};

TEST(UnicodeConvert, LinkHostsGoOutAsTheHookWritesThem) {
    // A host is handed over when the URL starts the value, blanks aside, with http:, https: or
    // nothing before its two slashes. It ends at a port, path, query, fragment, blank, '>', the
    // closing quote or the end of the body, and a user part before it stays as written. The other
    // cases must not be rewritten: a refused or malformed host, another scheme, a path, an
    // attribute that is no URL, and page text. In the malformed one the broken E6 97 goes out as
    // %E6%97, not as U+FFFD, so the link keeps its bytes.
    const LinkCase cases[] = {
        {"http, double-quoted", kUtf8, "<a href=\"http://日本語.jp/\">", "<a href=\"http://xn--wgv71a119e.jp/\">"},
        {"https in capitals, port, single-quoted", kUtf8, "<a HREF='HTTPS://日本語.jp:8080/p?q'>",
         "<a HREF='HTTPS://xn--wgv71a119e.jp:8080/p?q'>"},
        {"unquoted, ended by '>'", kUtf8, "<a href=http://日本語.jp>x</a>", "<a href=http://xn--wgv71a119e.jp>x</a>"},
        {"unquoted, ended by a blank", kUtf8, "<a href=http://日本語.jp title=t>", "<a href=http://xn--wgv71a119e.jp title=t>"},
        {"scheme-relative", kUtf8, "<img src=\"//日本語.jp/i.png\">", "<img src=\"//xn--wgv71a119e.jp/i.png\">"},
        {"blanks before", kUtf8, "<form action=\" \thttp://日本語.jp?q\">", "<form action=\" \thttp://xn--wgv71a119e.jp?q\">"},
        {"ended by the value", kUtf8, "<a href=\"http://www.日本語.jp\">", "<a href=\"http://www.xn--wgv71a119e.jp\">"},
        {"ended by '#'", kUtf8, "<a href=\"http://日本語.jp#東\">", "<a href=\"http://xn--wgv71a119e.jp#%E6%9D%B1\">"},
        {"ended by the body", kUtf8, "<a href=\"http://日本語.jp", "<a href=\"http://xn--wgv71a119e.jp"},
        {"a user part before", kUtf8, "<a href=\"http://me@日本語.jp/\">", "<a href=\"http://me@xn--wgv71a119e.jp/\">"},
        {"the path as today", kUtf8, "<a href=\"http://日本語.jp/東?é\">", "<a href=\"http://xn--wgv71a119e.jp/%E6%9D%B1?%C3%A9\">"},
        {"two links in a tag", kUtf8, "<a href=\"//日本語.jp\" data=\"http://中国.cn/\">",
         "<a href=\"//xn--wgv71a119e.jp\" data=\"http://xn--fiqs8s.cn/\">"},
        {"an ASCII host unchanged", kUtf8, "<a href=\"http://Example.COM/東\">", "<a href=\"http://Example.COM/%E6%9D%B1\">"},
        {"a host the hook refuses", kUtf8, "<a href=\"http://未知.jp/\">", "<a href=\"http://%E6%9C%AA%E7%9F%A5.jp/\">"},
        {"a malformed host as it came", kUtf8, "<a href=\"http://日本語\xE6\x97.jp/\">",
         "<a href=\"http://%E6%97%A5%E6%9C%AC%E8%AA%9E%E6%97.jp/\">"},
        {"no scheme: a path", kUtf8, "<a href=\"/日本語.jp/\">", "<a href=\"/%E6%97%A5%E6%9C%AC%E8%AA%9E.jp/\">"},
        {"another scheme", kUtf8, "<a href=\"ftp://日本語.jp/\">", "<a href=\"ftp://%E6%97%A5%E6%9C%AC%E8%AA%9E.jp/\">"},
        {"a scheme without slashes", kUtf8, "<a href=\"http:日本語.jp\">", "<a href=\"http:%E6%97%A5%E6%9C%AC%E8%AA%9E.jp\">"},
        {"not at the value's start", kUtf8, "<a href=\"x http://日本語.jp\">",
         "<a href=\"x http://%E6%97%A5%E6%9C%AC%E8%AA%9E.jp\">"},
        {"an attribute that is no URL", kUtf8, "<a title=\"http://日本語.jp/\">", "<a title=\"http://&#26085;&#26412;&#35486;.jp/\">"},
        {"page text", kUtf8, "<p>http://日本語.jp/</p>", "<p>http://" FONT "&#26085;&#26412;&#35486;</FONT>.jp/</p>"},
        {"GBK", kGb, "<a href=\"http://\xD6\xD0\xB9\xFA.cn/\">", "<a href=\"http://xn--fiqs8s.cn/\">"},
        {"GBK refused: its own bytes", kGb, "<a href=\"http://\xD6\xD0.cn/\">", "<a href=\"http://%D6%D0.cn/\">"},
        {"EUC-KR", kKr, "<a href=\"//\xC7\xD1\xB1\xB9.kr/\">", "<a href=\"//xn--3e0b707e.kr/\">"},
    };
    // Cuts also fall within the scheme, the slashes and the host, so recognising a link must not
    // depend on seeing it in one call.
    for (const LinkCase& c : cases) ExpectEverySplit(c.convert, c.input, c.output, &KnownHosts, c.what);
}

TEST(UnicodeConvert, AnOverlongOrUnfitLinkHostGoesOutAsToday) {
    std::string fits, fitsOut;  // 85 characters of three bytes: 255 bytes
    for (int i = 0; i < 85; ++i) fits += "東", fitsOut += "%E6%9D%B1";
    // 255 bytes still fit, so the hook is asked and its answer replaces the whole host.
    ExpectEverySplit(kUtf8, "<a href=\"http://" + fits + "/\">", "<a href=\"http://any.example/\">", &AnyHost,
                     "255 bytes");
    const std::string longer = "<a href=\"http://" + fits + "x/\">";
    const std::string today = "<a href=\"http://" + fitsOut + "x/\">";
    // One byte more and the host goes out in full, in percent form, though this hook would accept
    // it: nothing of the part already held may be lost or written twice.
    ExpectEverySplit(kUtf8, longer, today, &AnyHost, "256 bytes");
    EXPECT_EQ(ConvertInRuns(kUtf8, CONTENT_HTML, longer), today);
    // The hook's answer has a quote in it, so the host is written as if it had been refused.
    EXPECT_EQ(ConvertInRuns(kUtf8, CONTENT_HTML, "<a href=\"http://東/\">", {}, nullptr, &BadAnswer),
              "<a href=\"http://%E6%9D%B1/\">");
}

// With the hook installed, pages without such links come out as before.
TEST(UnicodeConvert, PagesWithoutLinkHostsIgnoreTheHook) {
    for (const Page& page : kPages) {
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < page.text.size(); ++i) everyByte.push_back(i);
        // AnyHost would turn whatever it is asked about into any.example, so equal output shows
        // that no host in these pages was replaced. Runs of single bytes also test that nothing is
        // held back for good.
        EXPECT_EQ(ConvertInRuns(page.convert, CONTENT_HTML, page.text, everyByte, nullptr, &AnyHost),
                  ConvertInRuns(page.convert, CONTENT_HTML, page.text))
            << page.what;
    }
    // Plain text has no links; without a hook nothing is held.
    const std::string link = "<a href=\"http://日本語.jp/\">";
    // The same link is plain text in this mode, so even a name the hook knows stays as it is.
    EXPECT_EQ(ConvertInRuns(kUtf8, CONTENT_PLAIN, link, {}, nullptr, &KnownHosts), ConvertInRuns(kUtf8, CONTENT_PLAIN, link));
    EXPECT_EQ(ConvertInRuns(kUtf8, CONTENT_HTML, link), "<a href=\"http://%E6%97%A5%E6%9C%AC%E8%AA%9E.jp/\">");
}

// UTF-8 written here from the code point, apart from the decoder.
std::string EncodeUtf8(char32_t cp) {
    // For 日, U+65E5, the three-byte branch gives E0 | 6 = E6, 80 | 0x17 = 97 and 80 | 0x25 = A5.
    // Surrogates are not checked for; the caller's ranges leave them out.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// What a browser reads from plain-text output: the FONT tags dropped,
// "&#N;" and "&lt;"/"&gt;" as their characters.
std::u32string Read(std::string_view html) {
    std::u32string text;
    for (std::size_t i = 0; i < html.size();) {
        // Tested before the plain characters, since a tag begins with an ASCII byte like any
        // other. Tags and references must be complete in the input: their ends are searched for
        // without a check.
        if (html.compare(i, 5, "<FONT") == 0 || html.compare(i, 7, "</FONT>") == 0) {
            i = html.find('>', i) + 1;
        } else if (html.compare(i, 4, "&lt;") == 0 || html.compare(i, 4, "&gt;") == 0) {
            // The letter after '&' tells the two apart, l or g; both references are four
            // characters long.
            text += html[i + 1] == 'l' ? U'<' : U'>';
            i += 4;
        } else if (html.compare(i, 2, "&#") == 0) {
            std::size_t semicolon = html.find(';', i);
            // In "&#26085;" the semicolon is at offset 7, so the digits start at 2 and number 7 -
            // 0 - 2 = 5.
            text += static_cast<char32_t>(std::stoul(std::string(html.substr(i + 2, semicolon - i - 2))));
            i = semicolon + 1;
        } else {
            // The expectation reports a byte above 7F but does not stop the reading, so the
            // comparison of the whole text still follows.
            EXPECT_LT(static_cast<unsigned char>(html[i]), 0x80) << "output is ASCII";
            text += static_cast<char32_t>(static_cast<unsigned char>(html[i++]));
        }
    }
    return text;
}

TEST(UnicodeConvert, PlainTextReadsBackAsTheOriginal) {
    // A fixed seed, so a failing round comes back on the next run with the same standard library.
    std::mt19937 random(7);
    // Five groups with equal chances, so short and long UTF-8 sequences mix in one text. Drawn
    // evenly from all code points, ASCII and two-byte characters would hardly occur.
    std::uniform_int_distribution<int> kind(0, 4);
    for (int round = 0; round < 200; ++round) {
        std::u32string original;
        std::string utf8;
        for (int i = 0; i < 40; ++i) {
            char32_t cp = 0;
            switch (kind(random)) {
            case 0: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(random)); break;
            case 1: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x80, 0x7FF)(random)); break;
            // Ends at D7FF, and the next group starts at E000: the surrogates between them are no
            // characters and have no valid UTF-8.
            case 2: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x800, 0xD7FF)(random)); break;
            case 3: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0xE000, 0xFFFF)(random)); break;
            default: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x10000, 0x10FFFF)(random));
            }
            // The input below still has the C1 control, so the comparison also proves that it was
            // dropped and its neighbours were not.
            if (cp < 0x80 || cp >= 0xA0) original += cp;  // C1 controls are left out
            utf8 += EncodeUtf8(cp);
        }
        EXPECT_EQ(Read(ConvertInRuns(kUtf8, CONTENT_PLAIN, utf8)), original) << "round " << round;
    }
}

TEST(UnicodeConvert, AFailedAppendOrPushAnswers0) {
    // The 2000 letters alone take several appends of at most 512 bytes, so a failure can come in
    // the middle of the body.
    const std::string page = "<p>" + std::string(2000, 'a') + "日本</p>";
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    MemorySink failing;
    // The first append succeeds and the next fails. Decoding then stops, and the answer is 0
    // without a push.
    failing.appendsLeft = 1;
    RuvBuf out = testsupport::NewRuvBuf();
    EXPECT_EQ(kUtf8(failing, response, out, Bytes(page), static_cast<int>(page.size()), false, {}, nullptr), 0);
    MemorySink pushFails;
    // Here the append of the single byte succeeds, so the 0 comes from the push alone.
    pushFails.pushFails = true;
    // A new record, because the first conversion left its own in the middle of a page.
    out = testsupport::NewRuvBuf();
    EXPECT_EQ(kUtf8(pushFails, response, out, Bytes("x"), 1, false, {}, nullptr), 0);
}

}  // namespace
