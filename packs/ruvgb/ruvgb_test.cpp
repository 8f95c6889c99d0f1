// ruvgb.so as ruv uses it: loaded from the program directory, HtmlConvert
// called on the proxy's end of a real loopback connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/ruvgb/gb_pack.h"
#include "testsupport/memory_sink.h"
#include "testsupport/pack_harness.h"
#include "testsupport/support.h"

namespace {

using B5towcFn = uint16_t (*)(int, int);

// SetUp runs before each test, and a fatal assertion in it keeps the test body from running, so
// the tests call b5towc_ and pack_.convert() without checking them. The load is asserted first
// because the symbol lookup depends on it.
class RuvgbTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pack_.loaded());
        b5towc_ = reinterpret_cast<B5towcFn>(pack_.symbol("b5towc"));
        ASSERT_NE(b5towc_, nullptr);
    }
    testsupport::PackLibrary pack_{"ruvgb.so"};
    B5towcFn b5towc_ = nullptr;
};

// Each string in runs is one call on the same connection, and expected is the output of all the
// calls joined.
struct EdgeCase {
    const char* what;
    ContentMode mode;
    std::vector<std::string> runs;
    std::string expected;
};

// The table cases follow from the cell arithmetic. B1 A0 gives 16 * 94 - 1 = 1503, the last cell
// of row B0, hence 21093; B0 FF gives 15 * 94 + 94 = 1504, the cell of B1 A1. Where output ends on
// a hanzi the FONT element stays open, since only a following ordinary character closes it. The
// first literal is split because \xa1b would be read as a single hex escape.
const EdgeCase kEdgeCases[] = {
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
    {"a lead byte takes the < after it", CONTENT_HTML, {"\xb0<b"}, "<FONT FACE=\"F\">&#65533;</FONT>b"},
    {"a pair split between calls", CONTENT_HTML, {"x\xb0", "\xa1"}, "x<FONT FACE=\"F\">&#21834;"},
    {"pairs pass inside a tag", CONTENT_HTML, {"<a title=\"\xb0\xa1\">\xb0\xa1"},
     "<a title=\"\xb0\xa1\"><FONT FACE=\"F\">&#21834;"},
    {"bytes outside the lead range pass", CONTENT_HTML, {"\x80\xa0\xf8\xfe\xff"}, "\x80\xa0\xf8\xfe\xff"},
    {"plain text", CONTENT_PLAIN, {"<p>\xb0\xa1</p>"}, "&lt;p&gt;<FONT FACE=\"F\">&#21834;</FONT>&lt;/p&gt;"},
};

TEST_F(RuvgbTest, EdgeCases) {
    for (const EdgeCase& c : kEdgeCases) {
        // A new buffer per case keeps an open element or a waiting lead byte from reaching the
        // next case.
        RuvBuf out = testsupport::NewRuvBuf();
        std::vector<int> results;
        EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, c.mode, c.runs, &results), c.expected) << c.what;
        // One result per run, and each must be 1.
        EXPECT_EQ(results, std::vector<int>(c.runs.size(), 1)) << c.what;
        // These two fields must keep their zeros through every case, even after converted pairs.
        EXPECT_EQ(out.detectedEncoding, 0) << c.what;
        EXPECT_EQ(out.spaceEmitted, 0) << c.what;
    }
}

// The < is consumed as the trail of B0, so it must not open a tag; otherwise the text after it
// would pass through unconverted.
TEST_F(RuvgbTest, LeadBeforeAngleBracketLeavesInTagAlone) {
    RuvBuf out = testsupport::NewRuvBuf();
    testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, "\xb0<");
    EXPECT_EQ(out.inTag, 0);
}

TEST_F(RuvgbTest, B5towcTakesItsArgumentsModulo65536) {
    struct Case {
        int lead, trail;
        uint16_t unit;
    };
    const Case cases[] = {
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
        {0, 0, 0xFFFD},
    };
    // The last case, 0 and 0, gives -15295, which wraps to 50241 and so lies past the 8178 cells.
    for (const Case& c : cases) EXPECT_EQ(b5towc_(c.lead, c.trail), c.unit) << std::hex << c.lead << ' ' << c.trail;
}

TEST(RuvgbCells, CellIndexIsRowMajorModulo65536) {
    EXPECT_EQ(ruvgb::CellIndex(0xA1, 0xA1), 0);
    EXPECT_EQ(ruvgb::CellIndex(0xF7, 0xFE), 8177);
    EXPECT_EQ(ruvgb::CellIndex(0xB0, 0xFF), ruvgb::CellIndex(0xB1, 0xA1));
    EXPECT_EQ(ruvgb::CellIndex(0x1A1, 0xA1), 24064);
    EXPECT_EQ(ruvgb::CellIndex(0xA1, 0x41), 65440);
    // 15295 is 0xA1 * 94 + 0xA1, the two offsets gathered into one constant. Going up to 0x1FF
    // covers leads and trails wider than a byte as well as sums below zero.
    for (int lead = 0; lead < 0x200; ++lead)
        for (int trail = 0; trail < 0x200; ++trail)
            ASSERT_EQ(ruvgb::CellIndex(static_cast<uint16_t>(lead), static_cast<uint16_t>(trail)),
                      static_cast<uint16_t>(lead * 94 + trail - 15295));
}

TEST_F(RuvgbTest, PageOnTheSocketEqualsThePageInMemory) {
    std::string page = testsupport::ReadFixture("zh_cn.gb2312.html");
    RuvBuf memoryOut = testsupport::NewRuvBuf();
    testsupport::MemorySink sink;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    // Fatal, because sink.sent is the reference for the comparison below and means nothing if this
    // conversion stopped early.
    ASSERT_EQ(packframe::ConvertRun<ruvgb::Pack>(sink, response, memoryOut,
                                                 reinterpret_cast<const unsigned char*>(page.data()),
                                                 static_cast<int>(page.size())),
              1);
    // The second conversion needs its own buffer, or it would start from the state the first one
    // left.
    RuvBuf out = testsupport::NewRuvBuf();
    EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, page), sink.sent);
}

}  // namespace
