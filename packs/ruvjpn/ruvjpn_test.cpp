// ruvjpn.so as ruv uses it: loaded from the program directory, HtmlConvert
// called on the proxy's end of a real loopback connection, and the output
// read where the browser would read it.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "testsupport/memory_sink.h"
#include "testsupport/pack_harness.h"
#include "testsupport/support.h"

namespace {

using namespace ruvjpn;

// Holds the library for one test: gtest builds a new fixture object for each, so pack_ is
// constructed before SetUp and outlives the converter function the test body gets from it. The
// conversion state that the tests look at afterwards is not here but in the RuvBuf each of them
// makes.
class RuvjpnTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so convert() is not used on a
    // library that did not load.
    void SetUp() override { ASSERT_TRUE(pack_.loaded()); }
    testsupport::PackLibrary pack_{"ruvjpn.so"};
};

// A opening bracket, a kanji and a full stop between two letters. The bracket U+300C is 12300 and
// gets a space before it, the kanji U+4E9C is 20124, and the full stop U+3002 is 12290 and gets a
// space after it. The FONT element opens before the first space and closes before the B.
constexpr char kWorkedOutput[] = "A<FONT FACE=\"F\"> &#12300;&#20124;&#12290; </FONT>B";

// The same five characters in three encodings must give the same bytes, and only detectedEncoding
// may tell them apart afterwards.
TEST_F(RuvjpnTest, WorkedExampleInAllThreeEncodings) {
    struct Case {
        const char* input;
        int32_t detected;
    };
    // The EUC-JP bytes are the ISO-2022-JP ones with the high bit set: 0! is 0x30 0x21, which
    // becomes 0xB0 0xA1. The literals are split before the B because B is a hex digit and would be
    // read as part of the escape \x42 or \xa3. In the third input the first B ends the escape back
    // to ASCII and the second is the text.
    const Case cases[] = {
        {"A\x81\x75\x88\x9f\x81\x42" "B", ENC_SJIS},
        {"A\xa1\xd6\xb0\xa1\xa1\xa3" "B", ENC_EUC},
        {"A\x1b$B!V0!!#\x1b(BB", ENC_JIS},
    };
    for (const Case& c : cases) {
        // Detection is remembered in the buffer, so a buffer reused from the previous case would
        // start with that case's encoding.
        RuvBuf out = testsupport::NewRuvBuf();
        EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, c.input), kWorkedOutput);
        EXPECT_EQ(out.detectedEncoding, c.detected);
        // No pair or escape is left half read; the ISO-2022-JP input gets here through its closing
        // escape.
        EXPECT_EQ(out.decodeState, JP_SINGLE);
        EXPECT_EQ(out.fontState, 1);
        EXPECT_EQ(out.spaceEmitted, 1);  // after 。, and the B does not reset it
    }
}

// One row of the table below. The last two fields may be left out, and then take the -1 that turns
// their check off.
struct EdgeCase {
    const char* what;
    ContentMode mode;
    // The runs of a case share one RuvBuf, so a character may be cut between them: 0x88 in one
    // call and 0x9F in the next give a single &#20124;. They are std::string so that a run can
    // hold a NUL byte.
    std::vector<std::string> runs;
    // What the browser's end reads over all the runs together. A case that ends in converted text
    // has no closing </FONT>, because the element stays open until a later byte closes it.
    std::string expected;
    int32_t detected = -1;      // detectedEncoding afterwards, -1 = not checked
    int32_t spaceEmitted = -1;  // likewise
};

// One connection per case; every run is one HtmlConvert call.
const EdgeCase kEdgeCases[] = {
    {"spaceEmitted suppresses the space before", CONTENT_HTML, {"\x81\x42\x81\x75"},
     "<FONT FACE=\"F\">&#12290; &#12300;", ENC_SJIS, 0},
    {"an unconverted byte keeps spaceEmitted", CONTENT_HTML, {"\x81\x41x\x81\x75"},
     "<FONT FACE=\"F\">&#12289; </FONT>x<FONT FACE=\"F\">&#12300;", ENC_SJIS, 0},
    {"space before after plain text", CONTENT_HTML, {"A\x81\x69"}, "A<FONT FACE=\"F\"> &#65288;", -1, 0},
    {"closing then opening bracket", CONTENT_HTML, {"\x81\x6a\x81\x69"},
     "<FONT FACE=\"F\">&#65289; &#65288;", -1, 0},
    {"spaceEmitted carries over between calls", CONTENT_HTML, {"\x81\x42", "\x81\x75"},
     "<FONT FACE=\"F\">&#12290; &#12300;", -1, 0},
    {"no spaces in plain text", CONTENT_PLAIN, {"\x81\x75\x82\xa0\x81\x76"},
     "<FONT FACE=\"F\">&#12300;&#12354;&#12301;", -1, 0},
    {"plain text leaves spaceEmitted alone", CONTENT_PLAIN, {"\x81\x42"}, "<FONT FACE=\"F\">&#12290;", -1, 0},
    {"plain text escapes < and >", CONTENT_PLAIN, {"a<b>\x88\x9f<"},
     "a&lt;b&gt;<FONT FACE=\"F\">&#20124;</FONT>&lt;"},
    {"EUC-JP inside a tag goes out as Shift_JIS", CONTENT_HTML, {"<a \xb0\xa1>"}, "<a \x88\x9f>", ENC_EUC},
    {"ISO-2022-JP inside a tag goes out as Shift_JIS", CONTENT_HTML, {"<a \x1b$B0!\x1b(B>"}, "<a \x88\x9f>", ENC_JIS},
    {"Shift_JIS inside a tag passes, converted after it", CONTENT_HTML, {"\x88\x9f<a \x88\x9f\xe0\x40>\xe0\x40"},
     "<FONT FACE=\"F\">&#20124;</FONT><a \x88\x9f\xe0\x40><FONT FACE=\"F\">&#28478;", ENC_SJIS},
    {"half-width katakana first are EUC-JP", CONTENT_HTML, {"\xb1\xb2"}, "<FONT FACE=\"F\">&#28198;", ENC_EUC},
    {"half-width katakana after Shift_JIS are single bytes", CONTENT_HTML, {"\x88\x9f\xb1\xdf"},
     "<FONT FACE=\"F\">&#20124;</FONT>\xb1\xdf", ENC_SJIS},
    {"a first lead of 0xE0 or more is EUC-JP", CONTENT_HTML, {"\xe0\x40"}, "<FONT FACE=\"F\">&#65533;", ENC_EUC},
    {"EUC-JP single shift is a Shift_JIS lead", CONTENT_HTML, {"\x8e\xb1"}, "<FONT FACE=\"F\">&#31482;", ENC_SJIS},
    {"Shift_JIS leads below 0xA0 after EUC-JP", CONTENT_HTML, {"\xb0\xa1\x88\x9f\xb0\xa1"},
     "<FONT FACE=\"F\">&#20124;&#20124;&#20124;", ENC_EUC},
    {"ESC ( I passes through", CONTENT_HTML, {"\x1b(I1"}, "\x1b(I1"},
    {"ESC x passes through", CONTENT_HTML, {"\x1bx"}, "\x1bx"},
    {"ESC $ x passes through", CONTENT_HTML, {"\x1b$x"}, "\x1b$x"},
    {"ESC ( J is taken out", CONTENT_HTML, {"a\x1b(Jb"}, "ab", ENC_NONE},
    {"CR LF in a kanji run is w )", CONTENT_HTML, {"\x1b$B0!\r\n\x1b(B"}, "<FONT FACE=\"F\">&#20124;</FONT>w)",
     ENC_JIS},
    {"NUL as a first byte in a kanji run is dropped", CONTENT_HTML, {"\x1b$@" + std::string(1, '\0') + "0!"},
     "<FONT FACE=\"F\">&#20124;", ENC_JIS},
    {"another escape ends the kanji run", CONTENT_HTML, {"\x1b$B0!\x1bx0!"},
     "<FONT FACE=\"F\">&#20124;</FONT>\x1bx0!"},
    {"a pair split between calls", CONTENT_HTML, {"\x88", "\x9f"}, "<FONT FACE=\"F\">&#20124;", ENC_SJIS},
    {"an escape split after ESC", CONTENT_HTML, {"\x1b", "$B0!"}, "<FONT FACE=\"F\">&#20124;", ENC_JIS},
    {"an escape split after ESC $", CONTENT_HTML, {"\x1b$", "B0", "!"}, "<FONT FACE=\"F\">&#20124;", ENC_JIS},
    {"an open FONT element is closed in a later call", CONTENT_HTML, {"\x88\x9f", "a"},
     "<FONT FACE=\"F\">&#20124;</FONT>a"},
    {"a code unit above 0x7FFF is unsigned", CONTENT_HTML, {"\x81\x60"}, "<FONT FACE=\"F\">&#65374; ", -1, 1},
    {"a Shift_JIS lead before < is cut short", CONTENT_HTML, {"\x88<b>"}, "<FONT FACE=\"F\">&#65533;</FONT><b>",
     ENC_NONE},
    {"an EUC-JP lead before < is cut short", CONTENT_HTML, {"<title>caf\xe9</title>x"},
     "<title>caf&#65533;</title>x", ENC_NONE},
    {"the byte after a cut lead goes on afresh", CONTENT_HTML, {"\x88", "\x1b$B0!"},
     "<FONT FACE=\"F\">&#65533;&#20124;", ENC_JIS},
    {"inside a tag a cut lead goes out as it came", CONTENT_HTML, {"\x88\x9f<a b=\xe0>"},
     "<FONT FACE=\"F\">&#20124;</FONT><a b=\xe0>", ENC_SJIS},
    {"an unassigned code", CONTENT_HTML, {"\x85\x40"}, "<FONT FACE=\"F\">&#65533;"},
};

// The checks are EXPECTs labelled with the case's name, so one failing row does not hide those
// after it.
TEST_F(RuvjpnTest, EdgeCases) {
    for (const EdgeCase& c : kEdgeCases) {
        // One buffer for all runs of this case and none of the next: detectedEncoding,
        // spaceEmitted and an open FONT element have to carry over between calls but not between
        // cases.
        RuvBuf out = testsupport::NewRuvBuf();
        std::vector<int> results;
        EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, c.mode, c.runs, &results), c.expected) << c.what;
        // HtmlConvert returned 1 for each run. Comparing whole vectors also catches a call that is
        // missing, which a loop over the results would not.
        EXPECT_EQ(results, std::vector<int>(c.runs.size(), 1)) << c.what;
        // ENC_NONE is an expectation of its own here, as for text with only ESC ( J in it, and
        // differs from a field left at -1.
        if (c.detected >= 0) {
            EXPECT_EQ(out.detectedEncoding, c.detected) << c.what;
        }
        if (c.spaceEmitted >= 0) {
            EXPECT_EQ(out.spaceEmitted, c.spaceEmitted) << c.what;
        }
    }
}

// The first tag is closed before the b, while <img is still open when the run ends. A call that
// continued this page would therefore start inside a tag, where text is not converted to character
// references.
TEST_F(RuvjpnTest, InTagEndsWithTheLastAngleBracket) {
    RuvBuf out = testsupport::NewRuvBuf();
    EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, "<a href=\"x\">b<img"),
              "<a href=\"x\">b<img");
    EXPECT_EQ(out.inTag, 1);
}

// With a size of 3 the SIZE attribute comes before FACE; the other tests use the default buffer
// and get FACE alone. The full stop after the kanji is plain ASCII and closes the element.
TEST_F(RuvjpnTest, SizeAttributeWhenFontSizeIsSet) {
    RuvBuf out = testsupport::NewRuvBuf("MS Mincho", 3);
    EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, "\x88\x9f."),
              "<FONT SIZE=3 FACE=\"MS Mincho\">&#20124;</FONT>.");
}

// The library (SetRuvBuf through libruv, many sends) gives the browser the
// same bytes as the frame writing to memory.
TEST_F(RuvjpnTest, PageOnTheSocketEqualsThePageInMemory) {
    // Here ConvertRun is compiled into the test and writes to a MemorySink, while the library's
    // HtmlConvert sends the same page through the socket.
    for (const char* name : {"ja.sjis.html", "ja_mixed.html"}) {
        std::string page = testsupport::ReadFixture(name);
        RuvBuf memoryOut = testsupport::NewRuvBuf();
        testsupport::MemorySink sink;
        ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
        // Fatal on failure, since a run that stopped early would leave only part of the page in
        // the sink to compare with.
        ASSERT_EQ(packframe::ConvertRun<Pack>(sink, response, memoryOut,
                                              reinterpret_cast<const unsigned char*>(page.data()),
                                              static_cast<int>(page.size())),
                  1);
        // A second new buffer, because memoryOut now holds the state the page left behind and
        // would start the socket run differently.
        RuvBuf out = testsupport::NewRuvBuf();
        EXPECT_EQ(testsupport::ConvertOnSocket(pack_.convert(), out, CONTENT_HTML, page), sink.sent) << name;
    }
}

// A connection whose sending side is gone: the first flush that has to send
// fails, HtmlConvert returns 0, and the bytes after it are never decoded.
TEST_F(RuvjpnTest, FailingSendEndsTheRun) {
    testsupport::TcpPair pair = testsupport::MakeTcpPair();
    // Only the server's sending direction is closed; the descriptor stays valid, so the call gets
    // as far as a send and fails there.
    ASSERT_EQ(::shutdown(pair.server.get(), SHUT_WR), 0);
    RuvBuf out = testsupport::NewRuvBuf();
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    // The 3000 letters overfill the output buffer, so the failing flush comes before the last two
    // bytes are reached. Those two would leave traces if decoded: < would set inTag, and 0x88
    // would leave a lead waiting in decodeState.
    std::string text = std::string(3000, 'a') + "<\x88";
    // Called directly, not through ConvertOnSocket, because the test needs its own socket pair
    // with one direction already shut.
    EXPECT_EQ(pack_.convert()(pair.server.get(), &response, &out, reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size())),
              0);
    // Still as in a new buffer, which shows that the < was not reached.
    EXPECT_EQ(out.inTag, 0);
    EXPECT_EQ(out.decodeState, JP_SINGLE);
    EXPECT_EQ(out.bufferFill, 512);  // the last run that did fit, never sent
}

}  // namespace
