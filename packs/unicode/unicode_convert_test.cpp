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
#include "packs/unicode/unicode_convert_impl.h"
#include "packs/unicode/utf8_decoder.h"
#include "testsupport/memory_sink.h"
#include "testsupport/support.h"

namespace {

using testsupport::MemorySink;
using Converter = int (*)(MemorySink&, const ResponseState&, RuvBuf&, const unsigned char*, int, bool);

// The three instantiations share one signature, so the helpers and the page table below can take
// the converter as a plain value.
constexpr Converter kUtf8 = &unicodeconv::ConvertWith<unicodeconv::Utf8Decoder, MemorySink>;
constexpr Converter kGb = &unicodeconv::ConvertWith<unicodeconv::Gb18030Decoder, MemorySink>;
constexpr Converter kKr = &unicodeconv::ConvertWith<unicodeconv::EucKrDecoder, MemorySink>;

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Converts `text` in runs cut at `cuts`, then ends the body.
std::string ConvertInRuns(Converter convert, ContentMode mode, std::string_view text,
                          const std::vector<std::size_t>& cuts = {}, RuvBuf* end = nullptr) {
    MemorySink sink;
    // One record serves all the runs, since it carries the decoder, markup and FONT state from one
    // call to the next.
    RuvBuf out = testsupport::NewRuvBuf();
    ResponseState response = testsupport::NewResponseState(mode);
    std::size_t from = 0;
    // There is one run more than there are cuts, and the last reaches the end of the text. Five
    // bytes cut at {2} go in as bytes 0 to 1 and then 2 to 4. The cuts must ascend and stay within
    // the text, or a length comes out negative.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        EXPECT_EQ(convert(sink, response, out, Bytes(text) + from, static_cast<int>(to - from), false), 1);
        from = to;
    }
    // The end of the body is a call of its own with no bytes, so the split tests cut only the text
    // and never the finish.
    EXPECT_EQ(convert(sink, response, out, nullptr, 0, true), 1);
    // The copy is taken after the finish, so it shows what the record holds once an incomplete
    // character has been completed.
    if (end != nullptr) *end = out;
    return sink.sent;
}

std::string Html(std::string_view text) { return ConvertInRuns(kUtf8, CONTENT_HTML, text); }

struct Case {
    const char* what;
    const char* input;
    const char* output;
};

// A macro and not a constant, so that it joins the string literals beside it in the expected
// outputs.
#define FONT "<FONT FACE=\"F\">"

// Each row is a whole body with a fresh record. An expected output that ends in page text has no
// closing FONT tag, because the tag is written only when a later character needs it and finishing
// adds none. The SCRIPT row's pair comes from U+20BB7: less 0x10000 it is 0x10BB7, whose upper
// bits 0x42 give D842 and whose low ten bits 0x3B7 give DFB7.
TEST(UnicodeConvert, EachCharacterIsWrittenAsItsPlaceNeeds) {
    const Case cases[] = {
        {"page text in FONT", "<p>日本</p>", "<p>" FONT "&#26085;&#26412;</FONT></p>"},
        {"Latin-1 bare, outside FONT", "<p>é日ü</p>", "<p>&#233;" FONT "&#26085;</FONT>&#252;</p>"},
        {"astral: full code point", "𠮷", FONT "&#134071;"},
        {"TITLE: bare", "<title>日本</title>x", "<title>&#26085;&#26412;</title>x"},
        {"TEXTAREA: bare", "<TEXTAREA name=q>日</TEXTAREA>", "<TEXTAREA name=q>&#26085;</TEXTAREA>"},
        {"SCRIPT: JavaScript escapes, surrogate pairs", "<script>s=\"日𠮷\"</script>",
         "<script>s=\"\\u65E5\\uD842\\uDFB7\"</script>"},
        {"SCRIPT content has no tags", "<script>if(a<b)s='<p>日'</script>日",
         "<script>if(a<b)s='<p>\\u65E5'</script>" FONT "&#26085;"},
        {"SCRIPT ends only at its own end tag", "<script>s='</scripts>日'</script >日",
         "<script>s='</scripts>\\u65E5'</script >" FONT "&#26085;"},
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
         "<!-- <script> &#26085; -->" FONT "&#26085;"},
        {"'<' before a non-letter is text", "a < 日", "a < " FONT "&#26085;"},
        {"malformed: one U+FFFD per maximal subpart", "\xE6\x9D<\xFF\xF0\x9F\x98",
         FONT "&#65533;</FONT><" FONT "&#65533;&#65533;"},
        {"malformed in a URL: the bytes as they came", "<a href=\"\xE6\x9D\">", "<a href=\"%E6%9D\">"},
    };
    for (const Case& c : cases) EXPECT_EQ(Html(c.input), c.output) << c.what;
}

// A run of characters that ends exactly where the bytes end, in a buffer
// of exactly their size: nothing past the end is read (the sanitizer
// builds see any such read).
TEST(UnicodeConvert, ARunEndingWithTheBytesReadsNothingPastThem) {
    // The texts end in a character of three, two and four bytes, so the length check of each form
    // meets the end of the buffer.
    for (std::string_view text : {"\xE6\x97\xA5\xE6\x9C\xAC", "a\xC3\xA9\xC3\xA9", "\xF0\xA0\xAE\xB7"}) {
        // A string literal has a terminating NUL after its last byte, which would hide a read one
        // past the end; the vector's storage has no such byte.
        const std::vector<unsigned char> exact(text.begin(), text.end());
        MemorySink sink;
        RuvBuf out = testsupport::NewRuvBuf();
        ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
        EXPECT_EQ(kUtf8(sink, response, out, exact.data(), static_cast<int>(exact.size()), false), 1);
        EXPECT_EQ(kUtf8(sink, response, out, nullptr, 0, true), 1);
        EXPECT_EQ(sink.sent, Html(text));
    }
}

// The title tag is only text in this mode, so the character inside it still goes into FONT, where
// HTML mode would write it bare. The last letter is below U+0100 and stays outside FONT.
TEST(UnicodeConvert, PlainTextEscapesAngleBracketsAndHasNoMarkup) {
    EXPECT_EQ(ConvertInRuns(kUtf8, CONTENT_PLAIN, "<title>日</title>é"),
              "&lt;title&gt;" FONT "&#26085;</FONT>&lt;/title&gt;&#233;");
}

// The replacement follows the rule of its place: a reference in page text, a JavaScript escape
// inside SCRIPT. The gb18030 row holds three bytes of a four-byte character and still yields a
// single U+FFFD.
TEST(UnicodeConvert, TheEndOfTheBodyCompletesACharacterAsUFFFD) {
    EXPECT_EQ(Html("a\xE6\x9D"), "a" FONT "&#65533;");
    EXPECT_EQ(Html("<script>s='\xF0\x9F"), "<script>s='\\uFFFD");
    EXPECT_EQ(ConvertInRuns(kGb, CONTENT_HTML, "\x95\x34\xB2"), FONT "&#65533;");
}

TEST(UnicodeConvert, GbkGb18030AndEucKr) {
    // 東 in GBK, 𠮷 in four bytes, the euro sign's GBK byte, 한 in EUC-KR.
    EXPECT_EQ(ConvertInRuns(kGb, CONTENT_HTML, "<b>\x96\x7C\x95\x34\xB2\x35\x80</b><title>\x96\x7C</title>"),
              "<b>" FONT "&#26481;&#134071;&#8364;</FONT></b><title>&#26481;</title>");
    // The second byte, 0x7C, is ASCII on its own but belongs to the character, so it is
    // percent-encoded along with the lead.
    EXPECT_EQ(ConvertInRuns(kGb, CONTENT_HTML, "<a href=\"\x96\x7C\">"), "<a href=\"%96%7C\">");
    EXPECT_EQ(ConvertInRuns(kKr, CONTENT_HTML, "<p>\xC7\xD1</p><script>'\xC7\xD1'</script>"),
              "<p>" FONT "&#54620;</FONT></p><script>'\\uD55C'</script>");
}

// A page with every place in it, for each converter.
struct Page {
    const char* what;
    Converter convert;
    std::string text;
};

// The pages mix well-formed characters with broken sequences, so cuts fall inside both. The GBK
// and EUC-KR pages end on a lone lead byte, which leaves the finishing call a character to
// complete.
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
};

// Equal output does not prove equal state: a difference left in the record would show only in a
// later run. These are the fields the converter carries between calls.
void ExpectSameRecord(const RuvBuf& a, const RuvBuf& b, const std::string& where) {
    EXPECT_EQ(a.fontState, b.fontState) << where;
    EXPECT_EQ(a.element, b.element) << where;
    EXPECT_EQ(a.markupState, b.markupState) << where;
    // All the bytes are compared, so a decoder has to clear the ones it no longer uses and not
    // just its counters.
    EXPECT_EQ(0, std::memcmp(a.decoderState, b.decoderState, sizeof a.decoderState)) << where;
}

TEST(UnicodeConvert, EverySplitOfABodyConvertsAlike) {
    for (const Page& page : kPages) {
        RuvBuf whole{};
        const std::string expected = ConvertInRuns(page.convert, CONTENT_HTML, page.text, {}, &whole);
        // Both pieces are non-empty at each cut, and the cuts fall between the bytes of a
        // character, inside tags and inside attribute values.
        for (std::size_t cut = 1; cut < page.text.size(); ++cut) {
            RuvBuf split{};
            EXPECT_EQ(ConvertInRuns(page.convert, CONTENT_HTML, page.text, {cut}, &split), expected)
                << page.what << " cut at " << cut;
            ExpectSameRecord(split, whole, std::string(page.what) + " cut at " + std::to_string(cut));
        }
        // With one byte per call the UTF-8 decoder never sees a whole multibyte character at once,
        // so each is assembled from the record through Feed.
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < page.text.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(ConvertInRuns(page.convert, CONTENT_HTML, page.text, everyByte), expected) << page.what;
        EXPECT_EQ(ConvertInRuns(page.convert, CONTENT_PLAIN, page.text, everyByte),
                  ConvertInRuns(page.convert, CONTENT_PLAIN, page.text))
            << page.what;
    }
}

// UTF-8 written here from the code point, apart from the decoder.
std::string EncodeUtf8(char32_t cp) {
    // Surrogates and values past U+10FFFF are not checked for, so the caller must not pass them.
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+65E5 takes this branch: its top four bits 6 give E6, the middle six 0x17 give 97 and
        // the low six 0x25 give A5.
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
        // Plain mode escapes the text's own angle brackets, so a raw '<' here can only begin a
        // FONT tag.
        if (html.compare(i, 5, "<FONT") == 0 || html.compare(i, 7, "</FONT>") == 0) {
            i = html.find('>', i) + 1;
        } else if (html.compare(i, 4, "&lt;") == 0 || html.compare(i, 4, "&gt;") == 0) {
            text += html[i + 1] == 'l' ? U'<' : U'>';
            i += 4;
        } else if (html.compare(i, 2, "&#") == 0) {
            // The digits lie between the two-character prefix and the semicolon: "&#233;" at i has
            // its semicolon at i + 5, which leaves three digits from i + 2.
            std::size_t semicolon = html.find(';', i);
            text += static_cast<char32_t>(std::stoul(std::string(html.substr(i + 2, semicolon - i - 2))));
            i = semicolon + 1;
        } else {
            EXPECT_LT(static_cast<unsigned char>(html[i]), 0x80) << "output is ASCII";
            text += static_cast<char32_t>(static_cast<unsigned char>(html[i++]));
        }
    }
    return text;
}

TEST(UnicodeConvert, PlainTextReadsBackAsTheOriginal) {
    // The fixed seed repeats the same texts on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> kind(0, 4);
    for (int round = 0; round < 200; ++round) {
        std::u32string original;
        std::string utf8;
        for (int i = 0; i < 40; ++i) {
            char32_t cp = 0;
            // The cases cover the UTF-8 lengths from one to four bytes, with three bytes split in
            // two to step over D800 to DFFF: surrogates have no well-formed UTF-8 and would read
            // back as U+FFFD. The two-byte range spans U+0100, so it produces both bare and FONT
            // characters.
            switch (kind(random)) {
            case 0: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(random)); break;
            case 1: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x80, 0x7FF)(random)); break;
            case 2: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x800, 0xD7FF)(random)); break;
            case 3: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0xE000, 0xFFFF)(random)); break;
            default: cp = static_cast<char32_t>(std::uniform_int_distribution<int>(0x10000, 0x10FFFF)(random));
            }
            original += cp;
            utf8 += EncodeUtf8(cp);
        }
        EXPECT_EQ(Read(ConvertInRuns(kUtf8, CONTENT_PLAIN, utf8)), original) << "round " << round;
    }
}

TEST(UnicodeConvert, AFailedAppendOrPushAnswers0) {
    // The long run of letters makes the output too much for the single append that the first sink
    // accepts.
    const std::string page = "<p>" + std::string(2000, 'a') + "日本</p>";
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    MemorySink failing;
    failing.appendsLeft = 1;
    RuvBuf out = testsupport::NewRuvBuf();
    EXPECT_EQ(kUtf8(failing, response, out, Bytes(page), static_cast<int>(page.size()), false), 0);
    MemorySink pushFails;
    pushFails.pushFails = true;
    // The failed call above stored its state in the record too, so the second check starts from a
    // new one.
    out = testsupport::NewRuvBuf();
    // A single byte is enough, because this sink refuses only the push and the 0 has to come from
    // there.
    EXPECT_EQ(kUtf8(pushFails, response, out, Bytes("x"), 1, false), 0);
}

}  // namespace
