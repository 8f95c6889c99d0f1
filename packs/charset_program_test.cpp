// Pages of today's web through the real ruv program and a loopback origin:
// the declared charset picks the converter, UTF-8, GBK/gb18030, EUC-KR,
// EUC-JP and Big5 pages come out as ASCII that reads as the original, compressed and
// chunked answers are decoded first, and everything else keeps its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/ruvgb/gb_pack.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "testsupport/compress.h"
#include "testsupport/memory_sink.h"
#include "testsupport/origin.h"
#include "testsupport/pack_harness.h"
#include "testsupport/page_text.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using testsupport::Between;

using namespace std::string_literals;
using testsupport::Compression;
using testsupport::Origin;

// ---- Text helpers, written from the Unicode standard, not from the product.

std::u32string DecodeUtf8(std::string_view s) {  // the fixtures are well-formed
    // The lead byte gives the length and the mask 0x7F >> length keeps its payload bits; each
    // following byte adds six more. E6 9D B1 starts as 6, becomes 0x19D and ends as 0x6771.
    // Nothing is checked, so a sequence cut short would be read past its end.
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (int k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// The inverse of DecodeUtf8, with the length chosen by the size of the code point. U+20BB7 needs
// four bytes: F0, 0x80 | 0x20, 0x80 | 0x2E and 0x80 | 0x37, which is F0 A0 AE B7.
std::string EncodeUtf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string Format(const char* format, unsigned value) {
    // The longest text the callers ask for is a reference to the highest code point, &#1114111;,
    // ten characters and the terminator. snprintf would cut anything longer.
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Each non-ASCII character of `utf8` written by `escape`; ASCII kept.
std::string EscapeEach(std::string_view utf8, const std::function<std::string(char32_t)>& escape) {
    std::string out;
    for (char32_t cp : DecodeUtf8(utf8)) out += cp < 0x80 ? std::string(1, static_cast<char>(cp)) : escape(cp);
    return out;
}

std::string Ncr(char32_t cp) { return Format("&#%u;", static_cast<unsigned>(cp)); }
// The space ends the escape. Without it, a following letter or digit that happens to be
// hexadecimal would be read as part of the number.
std::string Css(char32_t cp) { return Format("\\%x ", static_cast<unsigned>(cp)); }
std::string Js(char32_t cp) {
    if (cp < 0x10000) return Format("\\u%04x", static_cast<unsigned>(cp));
    const unsigned v = static_cast<unsigned>(cp) - 0x10000;
    return Format("\\u%04x", 0xD800 + (v >> 10)) + Format("\\u%04x", 0xDC00 + (v & 0x3FF));
}

// Used on both sides of a comparison so that the case of hexadecimal digits in an escape does not
// matter. The cast to unsigned char is needed because tolower is undefined for negative values.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The converted output read back as text: FONT tags gone, character
// references, JavaScript and CSS escapes back to UTF-8. Percent escapes are
// left as they are (they stand for the page's own bytes).
std::string ReadBack(std::string_view out) {
    // Only a tag spelled exactly like this is removed. Other markup falls through to the last
    // branch and is copied byte by byte, so a change to it still shows in the comparison.
    static constexpr std::string_view kOpen = "<FONT FACE=\"CEFONT\">", kClose = "</FONT>";
    std::string text;
    for (std::size_t i = 0; i < out.size();) {
        if (out.substr(i).starts_with(kOpen)) {
            i += kOpen.size();
        } else if (out.substr(i).starts_with(kClose)) {
            i += kClose.size();
        } else if (out.substr(i).starts_with("&#") && out.find(';', i) != std::string_view::npos) {
            std::size_t end = out.find(';', i);
            // The digits are read as decimal, the form Ncr writes. A hexadecimal reference would
            // make stoul throw and so fail the test.
            text += EncodeUtf8(static_cast<char32_t>(std::stoul(std::string(out.substr(i + 2, end - i - 2)))));
            i = end + 1;
        } else if (out.substr(i).starts_with("\\u") && i + 6 <= out.size()) {
            auto unit = static_cast<char32_t>(std::stoul(std::string(out.substr(i + 2, 4)), nullptr, 16));
            i += 6;
            // The first half of a surrogate pair is no character by itself, so the escape behind
            // it is read too and the halves are joined: d842 and dfb7 give 0x10000 + (0x42 << 10)
            // + 0x3B7, which is U+20BB7.
            if (unit >= 0xD800 && unit < 0xDC00 && out.substr(i).starts_with("\\u")) {
                auto low = static_cast<char32_t>(std::stoul(std::string(out.substr(i + 2, 4)), nullptr, 16));
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            text += EncodeUtf8(unit);
        } else if (out[i] == '\\' && i + 1 < out.size() && IsHex(out[i + 1])) {
            std::size_t end = i + 1;
            while (end < out.size() && IsHex(out[end])) ++end;
            text += EncodeUtf8(static_cast<char32_t>(std::stoul(std::string(out.substr(i + 1, end - i - 1)), nullptr, 16)));
            // One space after the digits belongs to the escape and is swallowed; a second one
            // would be the page's own text and is kept.
            i = end + (end < out.size() && out[end] == ' ' ? 1 : 0);
        } else {
            text += out[i++];
        }
    }
    return text;
}

bool AsciiOnly(std::string_view s) {
    // Where char is signed, a byte such as 0xE6 is negative and would pass the comparison, so each
    // one is made unsigned first. An empty string counts as ASCII, which is why some tests also
    // check for content.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Puts `what` directly behind the first occurrence of `after`. A missing anchor throws even when
// there is nothing to insert, so a changed fixture fails loudly instead of being served without
// the declaration a case is about.
std::string Insert(std::string page, std::string_view after, std::string_view what) {
    std::size_t at = page.find(after);
    if (at == std::string::npos) throw std::runtime_error("no " + std::string(after));
    page.insert(at + after.size(), what);
    return page;
}

struct Answer {
    std::string header;  // up to and with the empty line
    std::string body;
};

Answer Split(const std::string& answer) {
    std::size_t end = answer.find("\r\n\r\n");
    // An answer without an empty line is all header, so a comparison with an expected body fails
    // and shows what was received.
    if (end == std::string::npos) return {answer, ""};
    return {answer.substr(0, end + 4), answer.substr(end + 4)};
}

// Every line in `more` must bring its own line end, since only the closing empty line is added
// here. The result ends just where Split cuts, so it can be compared directly with Answer::header.
std::string Header(std::string_view contentType, std::string_view more = "") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(contentType) + "\r\n" + std::string(more) + "\r\n";
}

using Converter = int (*)(testsupport::MemorySink&, const ResponseState&, RuvBuf&, const unsigned char*, int);
constexpr Converter kJpn = &packframe::ConvertRun<ruvjpn::Pack, testsupport::MemorySink>;
constexpr Converter kGb = &packframe::ConvertRun<ruvgb::Pack, testsupport::MemorySink>;

// What a pack writes for `bytes` as one HTML body: today's output, byte for byte.
std::string PackOutput(Converter convert, const std::string& bytes) {
    // Buffer, sink and response state are new for each call, so nothing carries over from an
    // earlier page. The font name is the one the program's output is expected to show in its FONT
    // tags.
    RuvBuf out = testsupport::NewRuvBuf("CEFONT");
    testsupport::MemorySink sink;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    convert(sink, response, out, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    return sink.sent;
}

class CharsetProgram : public ::testing::Test {
protected:
    // `more` holds further settings in the same form, each line with its own newline. Calling this
    // picks the active pack, the one that gets pages whose charset is not declared.
    void StartRuv(const std::string& pack = "ruvjpn.dll", std::string_view more = "") {
        ruv_.Start("\"tLangPack\"=\"" + pack + "\"\n" + std::string(more));
    }

    // ruv's answer to a GET of an origin that sends `answer` and closes.
    std::string Through(const std::string& answer, bool* closed = nullptr) {
        // The origin is a local object, so it keeps listening until Get has returned the complete
        // answer and is gone before the next call.
        Origin origin(answer);
        return ruv_.Get(origin.port(), "/page.html", closed);
    }

    // The same for several origin answers at once, each on its own connection.
    std::vector<std::string> ThroughAll(const std::vector<Origin::Script>& scripts) {
        std::vector<std::string> answers;
        constexpr std::size_t kAtOnce = 48;
        for (std::size_t first = 0; first < scripts.size(); first += kAtOnce) {
            // Declared before `pending` and so destroyed after it. A future from std::async waits
            // for its task when destroyed, so even if one get() throws, no request outlives the
            // origin it is talking to.
            std::vector<std::unique_ptr<Origin>> origins;
            std::vector<std::future<std::string>> pending;
            for (std::size_t i = first; i < std::min(scripts.size(), first + kAtOnce); ++i) {
                origins.push_back(std::make_unique<Origin>(scripts[i]));
                // The port is copied into the task when it is created; a reference into `origins`
                // could break when the vector grows in the next round.
                pending.push_back(std::async(std::launch::async, [this, port = origins.back()->port()] {
                    return ruv_.Get(port);
                }));
            }
            // The results are collected in the order the requests were started, not the order they
            // finish, so answers[i] always belongs to scripts[i].
            for (auto& p : pending) answers.push_back(p.get());
        }
        return answers;
    }

    // Built before ruv_ and destroyed after it, so the program's home directory exists for as long
    // as ruv_ does.
    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

// ---- Unicode pages

struct UnicodePage {
    const char* name;
    const char* encoded;    // fixture served
    const char* original;   // its text in UTF-8
    const char* header;     // Content-Type value
    const char* meta;       // inserted after <HEAD> in both ("" for none)
    bool bom = false;       // a UTF-8 byte-order mark before the page
};

// The same few pages under many declarations. The quoted label has a leading space and no hyphen;
// the commented-out meta names another charset and has a > inside the comment, neither of which
// may end the search early; and a byte-order mark must win over the header.
const UnicodePage kUnicodePages[] = {
    {"utf8 by header", "rich_ja.utf8.html", "rich_ja.utf8.html", "text/html; charset=utf-8", ""},
    {"utf8 by quoted header label", "rich_ja.utf8.html", "rich_ja.utf8.html", "text/html; charset=\" UTF8\"", ""},
    {"utf8 by meta charset", "rich_ja.utf8.html", "rich_ja.utf8.html", "text/html", "<META CHARSET=\"utf-8\">"},
    {"utf8 by http-equiv after a comment", "rich_ja.utf8.html", "rich_ja.utf8.html", "text/html",
     "<!-- a > b <meta charset=\"iso-8859-1\"> --><meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">"},
    {"utf8 undeclared", "rich_ja.utf8.html", "rich_ja.utf8.html", "text/html", ""},
    {"utf8 by byte-order mark over a wrong header", "rich_ja.utf8.html", "rich_ja.utf8.html",
     "text/html; charset=iso-8859-1", "", true},
    {"gbk by header", "rich_zh.gbk.html", "rich_zh.utf8.html", "text/html; charset=GBK", ""},
    {"gbk by the gb2312 label", "rich_zh.gbk.html", "rich_zh.utf8.html", "text/html; charset=gb2312", ""},
    {"gbk by meta x-gbk", "rich_zh.gbk.html", "rich_zh.utf8.html", "text/html", "<meta charset='x-gbk'>"},
    {"gb18030 by header", "rich_zh4.gb18030.html", "rich_zh4.utf8.html", "text/html; charset=gb18030", ""},
    {"euc-kr by header", "rich_ko.euckr.html", "rich_ko.utf8.html", "text/html; charset=EUC-KR", ""},
    {"euc-kr by meta ks_c_5601-1987", "rich_ko.euckr.html", "rich_ko.utf8.html", "text/html",
     "<meta charset=ks_c_5601-1987>"},
};

// Where a browser shows text without the page's fonts, and how each must be
// written: element text and attribute values as references, script and
// style strings as their own escapes.
struct Place {
    // The text between `after` and `before` is cut from both the converted page and the original,
    // so the markup around it has to come through unchanged. `escape` writes the original's
    // characters the way this place needs them.
    const char* after;
    const char* before;
    std::string (*escape)(char32_t);
};
const Place kPlaces[] = {
    {"<TITLE>", "</TITLE>", Ncr},
    {"TITLE=\"", "\"", Ncr},
    {"ALT=\"", "\"", Ncr},
    {"VALUE=\"", "\"", Ncr},
    {"NAME=\"t\">", "</TEXTAREA>", Ncr},
    {"var greeting = \"", "\"", Js},
    {"content: \"", "\"", Css},
};

// Checks each page three times over: every special place against its expected escapes, the link
// against the bytes that were served, and then the complete page read back as text.
TEST_F(CharsetProgram, UnicodePagesReadAsTheirOriginals) {
    StartRuv();
    for (const UnicodePage& page : kUnicodePages) {
        SCOPED_TRACE(page.name);
        const std::string bom = page.bom ? "\xEF\xBB\xBF" : "";
        // The byte-order mark goes only into what is served, while the meta element goes into both
        // pages, so the original still matches the converted page after the mark is stripped.
        const std::string encoded = bom + Insert(testsupport::ReadFixture(page.encoded), "<HEAD>", page.meta);
        const std::string original = Insert(testsupport::ReadFixture(page.original), "<HEAD>", page.meta);
        Answer a = Split(Through(Header(page.header) + encoded));

        // The header is expected back unchanged, charset label included. The body is pure ASCII by
        // then, which reads the same under each of these labels.
        EXPECT_EQ(a.header, Header(page.header));
        ASSERT_TRUE(AsciiOnly(a.body)) << a.body;
        for (const Place& place : kPlaces) {
            EXPECT_EQ(Lower(Between(a.body, place.after, place.before)),
                      Lower(EscapeEach(Between(original, place.after, place.before), place.escape)))
                << place.after;
        }
        // A link's URL keeps the bytes the server expects back, each
        // non-ASCII one escaped (a gb18030 character's ASCII bytes may be too).
        const std::string query = Between(a.body, "?q=", "\"");
        // The comparison is with the encoded fixture, not the UTF-8 original: on a GBK page the
        // escapes must stand for GBK bytes.
        EXPECT_EQ(testsupport::PercentDecode(query), Between(encoded, "?q=", "\""));
        // Ordinary element text does get a FONT tag, unlike the places in the table above.
        EXPECT_NE(a.body.find("<H1><FONT FACE=\"CEFONT\">&#"), std::string::npos) << a.body;
        // Everything else, markup included, reads back as the original.
        std::string expected = original;
        // ReadBack leaves percent escapes alone, so the query as converted is put into the
        // expected text; the 3 skips "?q=" itself. The query's content was already checked above.
        expected.replace(expected.find("?q=") + 3, Between(original, "?q=", "\"").size(), query);
        std::string text = ReadBack(a.body);
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // the mark itself may be kept or dropped
        EXPECT_EQ(text, expected);
    }
}

TEST_F(CharsetProgram, ConvertedPlainTextIsAnsweredAsHtml) {
    StartRuv("ruvjpn.dll", "\"bConvertPlainText\"=dword:00000001\n");
    const std::string text = "東京 <tag> 𠮷 & é\n";
    Answer a = Split(Through(Header("text/plain; charset=utf-8", "Server: t\r\n") + text));
    // Only the media type changes, because the body is now markup; the charset parameter and the
    // other header line stay as they were.
    EXPECT_EQ(a.header, Header("text/html; charset=utf-8", "Server: t\r\n"));
    ASSERT_TRUE(a.body.starts_with("<HTML><PRE>")) << a.body;
    ASSERT_TRUE(a.body.ends_with("</PRE></HTML>")) << a.body;
    EXPECT_TRUE(AsciiOnly(a.body)) << a.body;
    // 11 is the length of the opening tags and 24 adds the 13 of the closing ones. The angle
    // brackets had to be escaped to stay visible inside HTML, while the lone & is expected
    // unchanged.
    EXPECT_EQ(ReadBack(a.body.substr(11, a.body.size() - 24)), "東京 &lt;tag&gt; 𠮷 & é\n");
}

// A body that ends before the declaration could be looked for in full still
// gets all its bytes: when the origin closes, and when its length is reached
// on a connection the origin keeps open.
TEST_F(CharsetProgram, ShortBodiesAreConvertedWhenTheyEnd) {
    StartRuv();
    // Ten bytes with one three-byte character, U+6771, which is 26481 in decimal. That is far too
    // little for a search of the whole page start, so only the end of the body can trigger the
    // conversion.
    const std::string utf8 = "<p>\xE6\x9D\xB1</p>";
    const std::string converted = "<p><FONT FACE=\"CEFONT\">&#26481;</FONT></p>";
    EXPECT_EQ(Split(Through(Header("text/html") + utf8)).body, converted);
    const std::string length = "Content-Length: " + std::to_string(utf8.size()) + "\r\n";
    // This origin sends everything and then holds the connection open, so only the Content-Length
    // tells that the body is complete. ruv has to convert it and close its own side without
    // waiting for more.
    Origin kept(Origin::Script{{{Header("text/html", length) + utf8}}, "\r\n\r\n", true});
    bool closed = false;
    const std::string keptAnswer = ruv_.Get(kept.port(), "/page.html", &closed);
    EXPECT_EQ(Split(keptAnswer).body, converted) << keptAnswer;
    EXPECT_TRUE(closed);
    // The start of a byte-order mark and no more is no mark: the active pack's.
    EXPECT_EQ(Split(Through(Header("text/html") + "\xEF\xBB")).body, PackOutput(kJpn, "\xEF\xBB"));
}

// A link to a host written in Unicode leaves ruv with the host's A-label,
// which a browser without IDN support can follow; its path keeps the
// bytes the server expects, and an answer split inside the host (inside a
// character, even) comes out the same.
TEST_F(CharsetProgram, LinksToUnicodeHostsCarryTheirALabel) {
    StartRuv();
    const std::string answer = Header("text/html; charset=utf-8") +
                               "<p><a HREF=\"HTTP://\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.jp/\xE6\x9D\xB1\">x</a>"
                               "<img src='//www.\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.JP'></p>";
    const std::string expected = "<p><a HREF=\"HTTP://xn--wgv71a119e.jp/%E6%9D%B1\">x</a>"
                                 "<img src='//www.xn--wgv71a119e.jp'></p>";
    EXPECT_EQ(Split(Through(answer)).body, expected);
    const std::size_t host = answer.find("\xE6\x97\xA5");
    std::vector<Origin::Script> scripts;
    for (std::size_t at : {host, host + 4, host + 9, answer.rfind(".JP")}) scripts.push_back(testsupport::SplitAnswer(answer, at));
    for (const std::string& split : ThroughAll(scripts)) EXPECT_EQ(Split(split).body, expected);
}

// ---- Legacy pages: undeclared, and Shift_JIS or ISO-2022-JP, the packs
// convert them with their own tables; declared EUC-JP and Big5 are read as browsers read them

TEST_F(CharsetProgram, DeclaredLegacyPagesGoToTheirConverter) {
    StartRuv("ruvgb.dll");
    struct Case {
        const char* name;
        const char* fixture;
        const char* contentType;
        const char* meta;
        Converter convert;      // the pack's output, byte for byte
        const char* original;   // or, for Ruv's own converter, the text it reads back as
    };
    const Case cases[] = {
        {"Shift_JIS by header", "ja.sjis.html", "text/html; charset=Shift_JIS", "", kJpn, nullptr},
        {"EUC-JP by meta: not the pack", "ja.eucjp.html", "text/html",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">", nullptr, "ja.utf8.html"},
        {"ISO-2022-JP by header", "ja.iso2022jp.html", "text/html; charset=iso-2022-jp", "", kJpn, nullptr},
        {"Big5 by header: not the pack", "zh_tw.big5.html", "text/html; charset=big5", "", nullptr, "zh_tw.utf8.html"},
        {"Shift_JIS undeclared: the active pack", "ja.sjis.html", "text/html", "", kGb, nullptr},
        {"GB2312 undeclared: the active pack", "zh_cn.gb2312.html", "text/html", "", kGb, nullptr},
        {"EUC-JP undeclared: the active pack", "ja.eucjp.html", "text/html", "", kGb, nullptr},
        {"Big5 undeclared: the active pack", "zh_tw.big5.html", "text/html", "", kGb, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Insert(testsupport::ReadFixture(c.fixture), "<HEAD>", c.meta);
        Answer a = Split(Through(Header(c.contentType) + bytes));
        EXPECT_EQ(a.header, Header(c.contentType));
        if (c.convert != nullptr) {
            EXPECT_EQ(a.body, PackOutput(c.convert, bytes));
            continue;
        }
        EXPECT_TRUE(AsciiOnly(a.body)) << a.body;
        EXPECT_NE(a.body.find("<FONT FACE=\"CEFONT\">&#"), std::string::npos) << a.body;
        EXPECT_EQ(ReadBack(a.body), Insert(testsupport::ReadFixture(c.original), "<HEAD>", c.meta));
    }
}

TEST_F(CharsetProgram, RoutingOffConvertsAllWithTheActivePack) {
    StartRuv("ruvjpn.dll", "\"bCharsetRouting\"=dword:00000000\n");
    for (const char* fixture : {"rich_ja.utf8.html", "rich_ko.euckr.html"}) {
        SCOPED_TRACE(fixture);
        const std::string bytes = testsupport::ReadFixture(fixture);
        Answer a = Split(Through(Header("text/html; charset=utf-8") + bytes));
        EXPECT_EQ(a.body, PackOutput(kJpn, bytes));
    }
}

TEST_F(CharsetProgram, PagesNoConverterReadsAreRelayedUnchanged) {
    StartRuv();
    const std::string latin1 = "<html><head><title>Caf\xE9</title></head><body>na\xEFve r\xE9sum\xE9</body></html>\n";
    struct Case {
        const char* name;
        std::string answer;
    };
    // The UTF-16 rows give their length of 10 because the NUL bytes would otherwise end the
    // string. The last one also declares utf-8 in the header, which the byte-order mark overrules.
    const Case cases[] = {
        {"ISO-8859-1 by header", Header("text/html; charset=ISO-8859-1") + latin1},
        {"windows-1252 by meta", Header("text/html") + "<meta charset=\"windows-1252\">" + latin1},
        {"KOI8-R by header", Header("text/html; charset=koi8-r") + "<p>\xF0\xD2\xC9\xD7\xC5\xD4</p>"},
        {"UTF-16LE by byte-order mark", Header("text/html") + std::string("\xFF\xFE<\0p\0>\0\x42\x30", 10)},
        {"UTF-16BE by byte-order mark", Header("text/html; charset=utf-8") + std::string("\xFE\xFF\0<\0p\0>\x30\x42", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The complete answer is compared, header and body together, so a single added or missing
        // byte fails the case.
        EXPECT_EQ(Through(c.answer), c.answer);
    }
}

// ---- Compressed and chunked answers

TEST_F(CharsetProgram, CompressedPagesAreDecodedThenConverted) {
    StartRuv();
    const std::string utf8 = testsupport::ReadFixture("rich_ja.utf8.html");
    const std::string sjis = testsupport::ReadFixture("ja.sjis.html");
    const std::string utf8Converted = Split(Through(Header("text/html; charset=utf-8") + utf8)).body;
    // Conversion makes the page longer, so this shows that the reference was really converted.
    // Without it, a body passed through raw could match itself in every case below.
    ASSERT_GT(utf8Converted.size(), utf8.size());
    struct Case {
        const char* encoding;
        Compression how;
    };
    // Encoding names must be matched without regard to case or surrounding spaces. "deflate"
    // appears twice because servers send it both with the zlib wrapper and as a bare deflate
    // stream, under the same name.
    const Case cases[] = {
        {"gzip", Compression::Gzip},          {"x-gzip", Compression::Gzip}, {" GZip ", Compression::Gzip},
        {"deflate", Compression::Zlib},       {"deflate", Compression::RawDeflate},
        {"br", Compression::Brotli},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(static_cast<int>(c.how)));
        const std::string packed = testsupport::Compress(c.how, utf8);
        // The encoding comes before the type, and a length that is no longer true follows.
        Answer a = Split(Through("HTTP/1.0 200 OK\r\nContent-Encoding: " + std::string(c.encoding) +
                                 "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                 std::to_string(packed.size()) + "\r\nServer: t\r\n\r\n" + packed));
        // Content-Encoding and Content-Length are gone, since neither describes the decoded and
        // converted body. The lines around them stay in their order.
        EXPECT_EQ(a.header, "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nServer: t\r\n\r\n");
        EXPECT_EQ(a.body, utf8Converted);
    }
    // An undeclared legacy page, compressed, is decoded and then the active pack's.
    Answer a = Split(Through(Header("text/html", "Content-Encoding: gzip\r\n") + testsupport::Compress(Compression::Gzip, sjis)));
    EXPECT_EQ(a.header, Header("text/html"));
    EXPECT_EQ(a.body, PackOutput(kJpn, sjis));
}

TEST_F(CharsetProgram, BodiesNotOursKeepTheirBytesAndHeader) {
    StartRuv();
    const std::string script = "var s = \"\xE6\x9D\xB1\xE4\xBA\xAC\"; document.write(s);\n";
    const std::string gzScript = testsupport::Compress(Compression::Gzip, script);
    const std::string page = testsupport::ReadFixture("rich_ja.utf8.html");
    struct Case {
        const char* name;
        std::string header;
        std::string body;
    };
    const Case cases[] = {
        {"a gzip script", Header("application/javascript", "Content-Encoding: gzip\r\n"), gzScript},
        {"zstd HTML", Header("text/html; charset=utf-8", "Content-Encoding: zstd\r\n"),
         "\x28\xB5\x2F\xFD\x00\x58\x61\x00\x00<p>\xE6\x9D\xB1</p>"s},
        {"stacked encodings", Header("text/html; charset=utf-8", "Content-Encoding: deflate, gzip\r\n"),
         testsupport::Compress(Compression::Gzip, testsupport::Compress(Compression::Zlib, page))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Split(Through(c.header + c.body));
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.header, c.header);
    }
}

TEST_F(CharsetProgram, ChunkedPagesAreDechunkedThenConverted) {
    StartRuv();
    const std::string utf8 = testsupport::ReadFixture("rich_ja.utf8.html");
    const std::string sjis = testsupport::ReadFixture("ja.sjis.html");
    const std::string utf8Converted = Split(Through(Header("text/html; charset=utf-8") + utf8)).body;
    const std::string chunkedHeader = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    const std::string expectedHeader = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n";
    struct Case {
        const char* name;
        std::string answer;
    };
    // Chunks of 7 bytes cut through three-byte characters, so the converter must carry a partial
    // character over a chunk border. The trailer lines must vanish with the framing, and the last
    // case has to be dechunked before it is decompressed.
    const Case cases[] = {
        {"chunks of 7", chunkedHeader + testsupport::Chunked(utf8, 7)},
        {"chunks of 1000 and a trailer", chunkedHeader + testsupport::Chunked(utf8, 1000, "Expires: 0\r\nX-T: 1\r\n")},
        {"gzip in chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n"
                           "Content-Type: text/html; charset=utf-8\r\n\r\n" +
                               testsupport::Chunked(testsupport::Compress(Compression::Gzip, utf8), 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = Split(Through(c.answer));
        // The three cases share one expected header: the HTTP/1.1 of the status line stays, and
        // the lines that described the framing and the compression are dropped.
        EXPECT_EQ(a.header, expectedHeader);
        EXPECT_EQ(a.body, utf8Converted);
    }
    // The language packs see the body without its chunked transfer coding too.
    Answer legacy = Split(Through("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                  testsupport::Chunked(sjis, 300)));
    EXPECT_EQ(legacy.header, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");
    EXPECT_EQ(legacy.body, PackOutput(kJpn, sjis));
    // A raw body keeps its chunks and its header.
    const std::string image = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              testsupport::Chunked(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), 5);
    // An image is not converted, so it keeps both its chunks and the header that announces them.
    // Removing only one of the two would leave the browser with an unreadable answer.
    EXPECT_EQ(Through(image), image);
}

TEST_F(CharsetProgram, AMalformedChunkSizeEndsTheAnswerCleanly) {
    StartRuv();
    bool closed = false;
    // The first chunk is valid and holds <p> and a lone lead byte; "zz" is no hexadecimal size.
    // What came before it must arrive, nothing after it may, and the connection must close.
    Answer a = Split(Through("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                             "4\r\n<p>\xE6\r\nzz\r\nnever this\r\n0\r\n\r\n",
                             &closed));
    EXPECT_TRUE(closed);
    EXPECT_EQ(a.header, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n");
    EXPECT_EQ(a.body.find("never"), std::string::npos) << a.body;
    EXPECT_TRUE(a.body.starts_with("<p>")) << a.body;
}

// Short pages with title, script string, URL and other attribute values,
// characters of every length and one cut short at the end, split anywhere
// between two reads: declared by the header (every piece reaches the
// converter), by a meta element (the pieces meet while the declaration is
// looked for), and chunked and compressed. Each comes out as it does in one.
TEST_F(CharsetProgram, AnswersSplitAtEveryOffsetComeOutTheSame) {
    StartRuv();
    const std::string utf8 =
        "<html><head><meta charset=\"utf-8\"><title>\xF0\xA0\xAE\xB7\xE9\x87\x8E</title>"
        "<script>var s=\"\xE6\x9D\xB1\xF0\x9F\x8D\xA3\";</script></head><body>"
        "<a href=\"?q=\xE6\x9D\xB1\" alt=\"\xC3\xA9\">\xE6\x9D\xB1\xE4\xBA\xAC\xF0\xA0\xAE\xB7</a> caf\xC3\xA9 "
        "\xE6\x9D</body></html>";
    // Four-byte characters in and outside the BMP, the euro sign, a cut lead.
    const std::string gb18030 =
        "<html><head><title>\xCC\xEC\xC6\xF8\x95" "4\xB2" "5</title><script>var s=\"\xC4\xE3\xBA\xC3\x81" "0\x84"
        "6\";</script></head><body><a href=\"?q=\xB1\xB1\xBE\xA9\x95" "4\xB2" "5\" alt=\"\xB3\xA4\xB3\xC7\">\xCB\xD1"
        "\xCB\xF7\xA2\xE3\x95" "4\xB2" "5</a> \xA1\xA3\x81" "0";
    const std::string euckr =
        "<html><head><title>\xB3\xAF\xBE\xBE</title><script>var s=\"\xBE\xC8\xB3\xE7\";</script></head><body>"
        "<a href=\"?q=\xBC\xAD\xBF\xEF\" alt=\"\xB3\xB2\xBB\xEA\">\xB0\xCB\xBB\xF6\xF9\xD3\xED\xAE</a> \xA1\xA3\xB0";
    // Big5 in the same places (its trail bytes may be ASCII), a letter and
    // its mark from one code, and an end tag that is no tag before a start tag.
    const std::string big5 =
        "<html><head><title>\xA4\xD1\xAE\xF0</title><style>p:before{content:\"\xAA`\"}</style><script>var s=\""
        "\xA4\xD1\xAE\xF0\";</script></head><body><p title=\"\xA4\xD1\xAE\xF0\">\xA4\xB5\xA4\xD1</p>"
        "<p>E</\xFF<style>\xF7\xCC\x88\x62</p></body></html>";
    // EUC-JP's three kinds of character, and a JIS X 0212 one cut at the end.
    const std::string eucjp =
        "<html><head><title>\xC6\xFC\x8E\xB8</title><script>var s=\"\x8F\xB0\xA1\xCB\xDC\";</script></head>"
        "<body><a href=\"?q=\x8E\xDE\xC6\xFC\">\xC6\xFC\x8F\xB0\xA1\x8E\xB8</a> \x8F\xB0";
    struct Form {
        const char* name;
        std::string answer;
        std::string whole;  // the same body in one read
    };
    const std::string utf8Header = Header("text/html; charset=utf-8");
    const std::string utf8Whole = Split(Through(utf8Header + utf8)).body;
    const Form forms[] = {
        {"utf-8 declared by the header", utf8Header + utf8, utf8Whole},
        {"utf-8 declared by meta", Header("text/html") + utf8, utf8Whole},
        {"utf-8 chunked and compressed",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Encoding: gzip\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             testsupport::Chunked(testsupport::Compress(Compression::Gzip, utf8), 16),
         utf8Whole},
        {"gb18030", Header("text/html; charset=gb18030") + gb18030,
         Split(Through(Header("text/html; charset=gb18030") + gb18030)).body},
        {"euc-kr", Header("text/html; charset=euc-kr") + euckr,
         Split(Through(Header("text/html; charset=euc-kr") + euckr)).body},
        {"big5", Header("text/html; charset=big5") + big5, Split(Through(Header("text/html; charset=big5") + big5)).body},
        {"euc-jp", Header("text/html; charset=euc-jp") + eucjp,
         Split(Through(Header("text/html; charset=euc-jp") + eucjp)).body},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ASSERT_TRUE(AsciiOnly(form.whole)) << form.whole;
        ASSERT_NE(form.whole.find("&#65533;"), std::string::npos) << "the broken character: " << form.whole;
        std::vector<Origin::Script> scripts;
        for (std::size_t at = 1; at < form.answer.size(); ++at) scripts.push_back(testsupport::SplitAnswer(form.answer, at));
        std::vector<std::string> answers = ThroughAll(scripts);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            ASSERT_EQ(Split(answers[i]).body, form.whole) << "cut at " << i + 1;
        }
    }
}

TEST_F(CharsetProgram, ACorruptCompressedBodyEndsOnlyThatAnswer) {
    StartRuv();
    const std::string page = testsupport::ReadFixture("rich_ja.utf8.html");
    const std::string whole = Split(Through(Header("text/html; charset=utf-8") + page)).body;
    const std::string gz = testsupport::Compress(Compression::Gzip, page);
    std::string flipped = gz;
    // Inverts 16 bytes in the middle, leaving the gzip header intact, so decoding starts normally
    // and the damage is met only later.
    for (std::size_t i = gz.size() / 2; i < gz.size() / 2 + 16; ++i) flipped[i] = static_cast<char>(~flipped[i]);
    struct Case {
        const char* name;
        std::string body;
        std::size_t atLeast;  // converted bytes that must have come before the end
    };
    // Half a gzip stream still decodes up to the cut, so at least 200 converted bytes are
    // required. Where flipped bytes are noticed depends on the data, and text that is not gzip
    // gives nothing to decode, so those cases ask for no minimum.
    const Case cases[] = {
        {"truncated", gz.substr(0, gz.size() / 2), 200},
        {"bytes flipped", flipped, 0},
        {"not gzip at all", "<html>plain</html>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        Answer a = Split(Through(Header("text/html; charset=utf-8", "Content-Encoding: gzip\r\n") + c.body, &closed));
        EXPECT_TRUE(closed);
        // The header has lost its Content-Encoding even when the body turns out to be unreadable,
        // so nothing that follows may be compressed data.
        EXPECT_EQ(a.header, Header("text/html; charset=utf-8"));
        EXPECT_TRUE(AsciiOnly(a.body));
        if (c.atLeast > 0) {
            ASSERT_GE(a.body.size(), c.atLeast);
            // What arrived before the break must be the beginning of the correct page, not just
            // any output of the right length.
            EXPECT_EQ(a.body.substr(0, c.atLeast), whole.substr(0, c.atLeast));
        }
    }
    // The proxy goes on serving.
    EXPECT_EQ(Split(Through(Header("text/html; charset=utf-8") + page)).body, whole);
}

}  // namespace
