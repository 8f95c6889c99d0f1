// The two Chinese packs as ruv uses them: each library loaded from the
// program directory, HtmlConvert called on the proxy's end of a real
// loopback connection. The packs share their frame and differ in their
// table, so one set of tests runs over both with each pack's own cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/ruvbig5/big5_pack.h"
#include "packs/ruvgb/gb_pack.h"
#include "testsupport/memory_sink.h"
#include "testsupport/pack_harness.h"
#include "testsupport/support.h"

namespace {

using B5towcFn = uint16_t (*)(int, int);
using MemoryConvert = int (*)(testsupport::MemorySink&, const ResponseState&, RuvBuf&, const unsigned char*, int);

// One conversion case. The runs are fed in order through the same RuvBuf, so a pair or a FONT
// element may begin in one run and go on in the next, as "x\xb0" then "\xa1" shows.
struct EdgeCase {
    // Printed when an expectation fails, and the only thing that tells which case of the loop it
    // was.
    const char* what;
    ContentMode mode;
    // One entry per HtmlConvert call. A hex escape swallows every hex digit that follows it, so a
    // literal such as "\xb0\xa1" "b" has to be split before a letter from a to f or a digit.
    std::vector<std::string> runs;
    // The output of all the runs joined together. An input that ends on a converted character
    // leaves the FONT element open, so no </FONT> stands at the end; the closing tag appears only
    // once other output follows.
    std::string expected;
};

// One b5towc call. The arguments are int rather than bytes so that cases can go beyond 16 bits or
// below zero: 0x100B0 and 0xB0 - 0x10000 both reduce to 0xB0.
struct UnitCase {
    int lead, trail;
    uint16_t unit;
};

// Everything the shared tests need to know about one pack; a new pack sharing this frame needs
// only another entry in kPacks.
struct ChinesePackCase {
    // File name of the library to load. The part before the first dot also becomes the test's
    // name, so it must differ between entries.
    const char* library;
    const char* fixture;
    // The pack's conversion compiled into this test program and writing to memory, against which
    // the loaded library's output is compared.
    MemoryConvert inMemory;
    std::vector<EdgeCase> edgeCases;
    // These go straight to the table lookup, with no check that the second byte can be a trail.
    // That is why Big5 A5 3F gives U+4E19 here, while in edgeCases the same bytes give U+FFFD and
    // a literal '?'.
    std::vector<UnitCase> b5towc;
};

// The GB indexes follow (lead - 0xA1) * 94 + (trail - 0xA1), modulo 65536. So B0 FF is 15 * 94 +
// 94 = 1504, the same cell as B1 A1 at 16 * 94, and both give 34180. A1 41 is -96, which wraps to
// 65440, beyond the last index 8177, and gives U+FFFD. References in edgeCases are decimal, units
// in b5towc hexadecimal: 21834 is 0x554A.
const ChinesePackCase kPacks[] = {
    {"ruvgb.so", "zh_cn.gb2312.html", &packframe::ConvertRun<ruvgb::Pack, testsupport::MemorySink>,
     {
            {"a hanzi", CONTENT_HTML, {"a\xb0\xa1" "b"}, "a<FONT FACE=\"F\">&#21834;</FONT>b"},
            {"consecutive hanzi share the element", CONTENT_HTML, {"\xb0\xa1\xb1\xa1\xf7\xfe"},
             "<FONT FACE=\"F\">&#21834;&#34180;&#40772;"},
            {"no spaces around punctuation", CONTENT_HTML, {"\xa1\xa3\xa1\xb0"}, "<FONT FACE=\"F\">&#12290;&#8220;"},
            {"an unassigned cell", CONTENT_HTML, {"\xd7\xfa"}, "<FONT FACE=\"F\">&#65533;"},
            {"an unassigned row", CONTENT_HTML, {"\xaa\xa1"}, "<FONT FACE=\"F\">&#65533;"},
            {"trail 0xFF is cell 1 of the next row", CONTENT_HTML, {"\xb0\xff\xb1\xa1"},
             "<FONT FACE=\"F\">&#34180;&#34180;"},
            {"a low trail counts back a row", CONTENT_HTML, {"\xb1\xa0"}, "<FONT FACE=\"F\">&#21093;"},
            {"the first row wraps", CONTENT_HTML, {"\xa1\x41"}, "<FONT FACE=\"F\">&#65533;"},
            {"the last row's trail 0xFF is past the table", CONTENT_HTML, {"\xf7\xff"}, "<FONT FACE=\"F\">&#65533;"},
            {"the changed double bar", CONTENT_HTML, {"\xa1\xac\xa1\xce"}, "<FONT FACE=\"F\">&#8741;&#8741;"},
            {"a lead byte before < is cut short", CONTENT_HTML, {"\xb0<b>"}, "<FONT FACE=\"F\">&#65533;</FONT><b>"},
            {"a lead byte ending a call, < beginning the next", CONTENT_HTML, {"a\xb0", "</p>"},
             "a<FONT FACE=\"F\">&#65533;</FONT></p>"},
            {"inside a tag the cut lead goes out as it came", CONTENT_HTML, {"<a b=\xb0>c"}, "<a b=\xb0>c"},
            // Shift_JIS 語 (8C EA) ends the title, and EA is a lead here.
            {"a Shift_JIS title keeps its end tag", CONTENT_HTML,
             {"<title>\x93\xfa\x96\x7b\x8c\xea</title><p>x</p>"},
             "<title>\x93\xfa\x96\x7b\x8c&#65533;</title><p>x</p>"},
            {"a pair split between calls", CONTENT_HTML, {"x\xb0", "\xa1"}, "x<FONT FACE=\"F\">&#21834;"},
            {"pairs pass inside a tag", CONTENT_HTML, {"<a title=\"\xb0\xa1\">\xb0\xa1"},
             "<a title=\"\xb0\xa1\"><FONT FACE=\"F\">&#21834;"},
            {"bytes outside the lead range pass", CONTENT_HTML, {"\x80\xa0\xf8\xfe\xff"}, "\x80\xa0\xf8\xfe\xff"},
            {"plain text", CONTENT_PLAIN, {"<p>\xb0\xa1</p>"}, "&lt;p&gt;<FONT FACE=\"F\">&#21834;</FONT>&lt;/p&gt;"},
     },
     {
                {0xB0, 0xA1, 0x554A},
                {0xA1, 0xA4, 0x30FB},
                {0xA1, 0xAA, 0x2015},
                {0xA1, 0xAC, 0x2225},
                {0x1A1, 0xA1, 0xFFFD},           // index 24064, not the cell of A1 A1
                {0x100B0, 0xA1, 0x554A},         // only the low 16 bits count
                {0xB0, 0x100A1, 0x554A},
                {0xB0 - 0x10000, 0xA1, 0x554A},
                {0xA1, 0x41, 0xFFFD},            // wraps to 65440
                {0xF7, 0xFF, 0xFFFD},            // index 8178
                {0xF7, 0xFE, 0x9F44},            // index 8177, the last
     }},
    {"ruvbig5.so", "zh_tw.big5.html", &packframe::ConvertRun<ruvbig5::Pack, testsupport::MemorySink>,
     {
            {"a hanzi", CONTENT_HTML, {"a\xa4\x40" "b"}, "a<FONT FACE=\"F\">&#19968;</FONT>b"},
            {"consecutive hanzi share the element", CONTENT_HTML, {"\xa4\x40\xf9\xd5\xc6\xa1"},
             "<FONT FACE=\"F\">&#19968;&#40856;&#12542;"},
            {"no spaces around punctuation", CONTENT_HTML, {"\xa1\x43\xa1\x5d"}, "<FONT FACE=\"F\">&#12290;&#65288;"},
            {"an unassigned row", CONTENT_HTML, {"\xc8\x40"}, "<FONT FACE=\"F\">&#65533;"},
            {"a code left unmapped", CONTENT_HTML, {"\xa1\x5a"}, "<FONT FACE=\"F\">&#65533;"},
            {"past the last hanzi", CONTENT_HTML, {"\xf9\xd6"}, "<FONT FACE=\"F\">&#65533;"},
            {"trails 0x7F..0xA0 repeat 0x5D..0x7E", CONTENT_HTML, {"\xa4\x7f\xa4\x5d\xa4\xa0\xa4\x7e"},
             "<FONT FACE=\"F\">&#20063;&#20063;&#25165;&#25165;"},
            {"a byte below 0x40 is no trail", CONTENT_HTML, {"\xa5\x3f"}, "<FONT FACE=\"F\">&#65533;</FONT>?"},
            {"trail 0xFF is the next row's first cell", CONTENT_HTML, {"\xa4\xff"}, "<FONT FACE=\"F\">&#19990;"},
            {"on the last row it is past the table", CONTENT_HTML, {"\xf9\xff"}, "<FONT FACE=\"F\">&#65533;"},
            {"a lead byte before < is cut short", CONTENT_HTML, {"\xa4<b>"}, "<FONT FACE=\"F\">&#65533;</FONT><b>"},
            {"a lead byte ending a call, < beginning the next", CONTENT_HTML, {"a\xa4", "</p>"},
             "a<FONT FACE=\"F\">&#65533;</FONT></p>"},
            {"inside a tag the cut lead goes out as it came", CONTENT_HTML, {"<a b=\xa4>c"}, "<a b=\xa4>c"},
            // Shift_JIS 語 (8C EA) ends the title, and EA is a lead here.
            {"a Shift_JIS title keeps its end tag", CONTENT_HTML,
             {"<title>\x93\xfa\x96\x7b\x8c\xea</title><p>x</p>"},
             "<title>\x93\xfa\x96\x7b\x8c&#65533;</title><p>x</p>"},
            {"a pair split between calls", CONTENT_HTML, {"x\xa4", "\x40"}, "x<FONT FACE=\"F\">&#19968;"},
            {"pairs pass inside a tag", CONTENT_HTML, {"<a title=\"\xa4\x40\">\xa4\x40"},
             "<a title=\"\xa4\x40\"><FONT FACE=\"F\">&#19968;"},
            {"bytes outside the lead range pass", CONTENT_HTML, {"\x80\xa0\xfa\xfe\xff"}, "\x80\xa0\xfa\xfe\xff"},
            {"plain text", CONTENT_PLAIN, {"<p>\xa4\x40</p>"}, "&lt;p&gt;<FONT FACE=\"F\">&#19968;</FONT>&lt;/p&gt;"},
     },
     {
                {0xA4, 0x40, 0x4E00},
                {0xA1, 0x45, 0x2022},            // not code page 950's U+2027
                {0xC6, 0xA1, 0x30FE},
                {0xC7, 0xFC, 0x247D},            // the end of the kana block
                {0xC7, 0xFD, 0xFFFD},
                {0xA3, 0xE1, 0xFFFD},
                {0x100A4, 0x40, 0x4E00},         // only the low 16 bits count
                {0xA4, 0x10040, 0x4E00},
                {0xA4 - 0x10000, 0x40, 0x4E00},
                {0x1A1, 0x40, 0xFFFD},
                {0xA5, 0x3F, 0x4E19},            // a low trail counts back a row
                {0xA1, 0x3F, 0xFFFD},            // past the table on the first row
                {0xF9, 0xFE, 0xFFFD},            // index 13972, the last
     }},
};

// Loads the pack named by the parameter anew for each test and looks up its b5towc entry.
class ChinesePackTest : public ::testing::TestWithParam<ChinesePackCase> {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use the library and the
    // pointer without checking them again.
    void SetUp() override {
        ASSERT_TRUE(pack_.loaded());
        // The lookup is by plain name and the cast is unchecked: B5towcFn must be kept in step
        // with the exported function by hand.
        b5towc_ = reinterpret_cast<B5towcFn>(pack_.symbol("b5towc"));
        ASSERT_NE(b5towc_, nullptr);
    }
    testsupport::PackLibrary pack_{GetParam().library};
    B5towcFn b5towc_ = nullptr;
};

TEST_P(ChinesePackTest, EdgeCases) {
    for (const EdgeCase& c : GetParam().edgeCases) {
        // A fresh buffer per case, so that a waiting lead byte or an open element can't leak into
        // the next one.
        RuvBuf out = testsupport::NewRuvBuf();
        std::vector<int> results;
        EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, c.mode, c.runs, &results), c.expected) << c.what;
        // Every call must answer 1, including one that ends on half a pair.
        EXPECT_EQ(results, std::vector<int>(c.runs.size(), 1)) << c.what;
        // Still the value it had before the conversion: these packs don't report an encoding.
        EXPECT_EQ(out.detectedEncoding, 0) << c.what;
        EXPECT_EQ(out.spaceEmitted, 0) << c.what;
        // Holds because each case ends outside a tag; a new case that stops inside one would fail
        // here.
        EXPECT_EQ(out.inTag, 0) << c.what;
    }
}

TEST_P(ChinesePackTest, B5towcArgsAreModulo65536) {
    // A failure prints the pair in hex, a negative lead in two's complement: 0xB0 - 0x10000 reads
    // ffff00b0.
    for (const UnitCase& c : GetParam().b5towc)
        EXPECT_EQ(b5towc_(c.lead, c.trail), c.unit) << std::hex << c.lead << ' ' << c.trail;
    // Zero lies below the first lead and trail, so the index wraps past the end of either table;
    // for GB it is -161 * 94 - 161 = -15295, or 50241.
    EXPECT_EQ(b5towc_(0, 0), 0xFFFD);
}

// Checks only that both routes agree on a whole page; what the right output is, the edge cases pin
// down.
TEST_P(ChinesePackTest, SocketPageIsMemoryPage) {
    std::string page = testsupport::ReadFixture(GetParam().fixture);
    RuvBuf memoryOut = testsupport::NewRuvBuf();
    testsupport::MemorySink sink;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    // Fatal, since comparing against a conversion that failed would say nothing.
    ASSERT_EQ(GetParam().inMemory(sink, response, memoryOut, reinterpret_cast<const unsigned char*>(page.data()),
                                  static_cast<int>(page.size())),
              1);
    // A second buffer, because the first still carries the state left by the in-memory run.
    RuvBuf out = testsupport::NewRuvBuf();
    EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, page), sink.sent);
}

INSTANTIATE_TEST_SUITE_P(Packs, ChinesePackTest, ::testing::ValuesIn(kPacks),
                         [](const ::testing::TestParamInfo<ChinesePackCase>& param) {
                             std::string name = param.param.library;
                             // gtest allows only letters, digits and underscores in these names,
                             // so the extension goes: "ruvgb.so" becomes "ruvgb".
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
