// ruvbig5.so as ruv uses it: loaded from the program directory, HtmlConvert
// called on the proxy's end of a real loopback connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/ruvbig5/big5_pack.h"
#include "testsupport/memory_sink.h"
#include "testsupport/pack_harness.h"
#include "testsupport/support.h"

namespace {

using B5towcFn = uint16_t (*)(int, int);

// Loads the built library afresh for each test and resolves its exports by name, so these tests go
// through the binary interface, not the templates compiled into the test. A fatal assertion in
// SetUp keeps the test body from running, so bodies may call b5towc_ without checking it.
class Ruvbig5Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pack_.loaded());
        // The cast is unchecked: B5towcFn must keep the same signature as the extern "C"
        // definition in html_convert.cpp.
        b5towc_ = reinterpret_cast<B5towcFn>(pack_.symbol("b5towc"));
        ASSERT_NE(b5towc_, nullptr);
    }
    testsupport::PackLibrary pack_{"ruvbig5.so"};
    B5towcFn b5towc_ = nullptr;
};

struct EdgeCase {
    const char* what;
    ContentMode mode;
    // One conversion call per string; splitting a pair over two strings tests that a lead byte is
    // carried to the next call.
    std::vector<std::string> runs;
    std::string expected;
};

// Out-of-range trails follow from CellIndex: A5 3F gives 4 * 157 - 1 = 627, the cell of A4 FE, and
// A4 FF gives 3 * 157 + 157 = 628, the cell of A5 40. The literal "a\xa4\x40" "b" is split because
// a hex escape would otherwise take the b as another digit.
const EdgeCase kEdgeCases[] = {
    {"a hanzi", CONTENT_HTML, {"a\xa4\x40" "b"}, "a<FONT FACE=\"F\">&#19968;</FONT>b"},
    {"consecutive hanzi share the element", CONTENT_HTML, {"\xa4\x40\xf9\xd5\xc6\xa1"},
     "<FONT FACE=\"F\">&#19968;&#40856;&#12542;"},
    {"no spaces around punctuation", CONTENT_HTML, {"\xa1\x43\xa1\x5d"}, "<FONT FACE=\"F\">&#12290;&#65288;"},
    {"an unassigned row", CONTENT_HTML, {"\xc8\x40"}, "<FONT FACE=\"F\">&#65533;"},
    {"a code left unmapped", CONTENT_HTML, {"\xa1\x5a"}, "<FONT FACE=\"F\">&#65533;"},
    {"past the last hanzi", CONTENT_HTML, {"\xf9\xd6"}, "<FONT FACE=\"F\">&#65533;"},
    {"trails 0x7F..0xA0 repeat 0x5D..0x7E", CONTENT_HTML, {"\xa4\x7f\xa4\x5d\xa4\xa0\xa4\x7e"},
     "<FONT FACE=\"F\">&#20063;&#20063;&#25165;&#25165;"},
    {"a low trail counts back a row", CONTENT_HTML, {"\xa5\x3f"}, "<FONT FACE=\"F\">&#19993;"},
    {"on the first row it is past the table", CONTENT_HTML, {"\xa1\x3f"}, "<FONT FACE=\"F\">&#65533;"},
    {"trail 0xFF is the next row's first cell", CONTENT_HTML, {"\xa4\xff"}, "<FONT FACE=\"F\">&#19990;"},
    {"on the last row it is past the table", CONTENT_HTML, {"\xf9\xff"}, "<FONT FACE=\"F\">&#65533;"},
    {"a lead byte takes the < after it", CONTENT_HTML, {"\xa4<b"}, "<FONT FACE=\"F\">&#65533;</FONT>b"},
    {"a pair split between calls", CONTENT_HTML, {"x\xa4", "\x40"}, "x<FONT FACE=\"F\">&#19968;"},
    {"pairs pass inside a tag", CONTENT_HTML, {"<a title=\"\xa4\x40\">\xa4\x40"},
     "<a title=\"\xa4\x40\"><FONT FACE=\"F\">&#19968;"},
    {"bytes outside the lead range pass", CONTENT_HTML, {"\x80\xa0\xfa\xfe\xff"}, "\x80\xa0\xfa\xfe\xff"},
    {"plain text", CONTENT_PLAIN, {"<p>\xa4\x40</p>"}, "&lt;p&gt;<FONT FACE=\"F\">&#19968;</FONT>&lt;/p&gt;"},
};

TEST_F(Ruvbig5Test, EdgeCases) {
    for (const EdgeCase& c : kEdgeCases) {
        // A new buffer for each case, since it holds state that lasts between calls and would
        // otherwise leak into the next case.
        RuvBuf out = testsupport::NewRuvBuf();
        std::vector<int> results;
        EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, c.mode, c.runs, &results), c.expected) << c.what;
        // Checks the number of calls as well as their values: one result per run, each 1.
        EXPECT_EQ(results, std::vector<int>(c.runs.size(), 1)) << c.what;
        EXPECT_EQ(out.detectedEncoding, 0) << c.what;
        EXPECT_EQ(out.spaceEmitted, 0) << c.what;
    }
}

TEST_F(Ruvbig5Test, B5towcTakesItsArgumentsModulo65536) {
    struct Case {
        int lead, trail;
        uint16_t unit;
    };
    // A lead of 0xA4 - 0x10000 is negative but has the low 16 bits 0x00A4. The cut is to 16 bits,
    // not to a byte: 0x1A1 stays apart from 0xA1 and gives cell 256 * 157 = 40192, past the 13973
    // entries, hence 0xFFFD.
    const Case cases[] = {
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
        {0xF9, 0xFE, 0xFFFD},            // index 13972, the last
        {0, 0, 0xFFFD},
    };
    for (const Case& c : cases) EXPECT_EQ(b5towc_(c.lead, c.trail), c.unit) << std::hex << c.lead << ' ' << c.trail;
}

TEST(Ruvbig5Cells, CellIndexIsRowMajorModulo65536) {
    EXPECT_EQ(ruvbig5::CellIndex(0xA1, 0x40), 0);
    EXPECT_EQ(ruvbig5::CellIndex(0xA1, 0x7E), 62);
    EXPECT_EQ(ruvbig5::CellIndex(0xA1, 0xA1), 63);
    EXPECT_EQ(ruvbig5::CellIndex(0xF9, 0xFE), 13972);
    EXPECT_EQ(ruvbig5::CellIndex(0xA1, 0x3F), 65535);
    for (int lead = 0; lead < 0x200; ++lead) {
        for (int trail = 0; trail < 0x200; ++trail) {
            // 25277 is 0xA1 * 157. Leads below 0xA1 make the sum negative and the cast wraps it:
            // (0, 0) gives -25341, which becomes 40195.
            int low = trail <= 0x7E ? 0x40 : 0x62;
            ASSERT_EQ(ruvbig5::CellIndex(static_cast<uint16_t>(lead), static_cast<uint16_t>(trail)),
                      static_cast<uint16_t>(lead * 157 + trail - 25277 - low));
        }
    }
}

TEST_F(Ruvbig5Test, PageOnTheSocketEqualsThePageInMemory) {
    std::string page = testsupport::ReadFixture("zh_tw.big5.html");
    RuvBuf memoryOut = testsupport::NewRuvBuf();
    testsupport::MemorySink sink;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    ASSERT_EQ(packframe::ConvertRun<ruvbig5::Pack>(sink, response, memoryOut,
                                                   reinterpret_cast<const unsigned char*>(page.data()),
                                                   static_cast<int>(page.size())),
              1);
    // Starts from a fresh buffer like the in-memory run, so both conversions begin in the same
    // state and a difference comes from the library or the socket path.
    RuvBuf out = testsupport::NewRuvBuf();
    EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, page), sink.sent);
}

}  // namespace
