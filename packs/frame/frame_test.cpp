// The conversion frame, driven directly with each pack's own steps and a
// memory sink. These tests convert pages whole and again split at every
// byte position, which through a real socket (50 ms per send) would take
// minutes; the pack libraries on real sockets are tested beside each pack.
#include "packs/frame/html_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "packs/ruvbig5/big5_pack.h"
#include "packs/ruvgb/gb_pack.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "testsupport/converted_text.h"
#include "testsupport/memory_sink.h"
#include "testsupport/pack_harness.h"
#include "testsupport/support.h"

namespace {

using testsupport::MemorySink;
using Converter = int (*)(MemorySink&, const ResponseState&, RuvBuf&, const unsigned char*, int);

// Each constant is one full instantiation of the frame behind the same function pointer type, so a
// test can loop over the packs. The content mode is not part of it: ConvertRun picks that on each
// call from the ResponseState.
constexpr Converter kJpn = &packframe::ConvertRun<ruvjpn::Pack, MemorySink>;
constexpr Converter kGb = &packframe::ConvertRun<ruvgb::Pack, MemorySink>;
constexpr Converter kBig5 = &packframe::ConvertRun<ruvbig5::Pack, MemorySink>;

// Fixture file names and the converter that reads them. Several encodings may share one original,
// as the three Japanese pages do, and then the same converter has to tell the encodings apart by
// itself.
struct Page {
    const char* encoded;
    const char* original;
    Converter convert;
};

const Page kPages[] = {
    {"ja.sjis.html", "ja.utf8.html", kJpn},
    {"ja.eucjp.html", "ja.utf8.html", kJpn},
    {"ja.iso2022jp.html", "ja.utf8.html", kJpn},
    {"ja_mixed.html", "ja_mixed.utf8.html", kJpn},
    {"zh_cn.gb2312.html", "zh_cn.utf8.html", kGb},
    {"zh_tw.big5.html", "zh_tw.utf8.html", kBig5},
};

// Only a cast: the bytes are not copied and no terminator is added, so the viewed text must
// outlive the pointer and the length has to be passed along with it.
const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Converts `text` in runs cut at `cuts` (ascending positions inside it).
std::string ConvertInRuns(Converter convert, RuvBuf& out, ContentMode mode, std::string_view text,
                          const std::vector<std::size_t>& cuts = {}) {
    // One sink and one response serve all the runs, while the caller's record carries the decoder,
    // font and markup state from one run to the next, as a connection's record would.
    MemorySink sink;
    ResponseState response = testsupport::NewResponseState(mode);
    std::size_t from = 0;
    // One step more than there are cuts, so that the last run reaches the end of the text: 10
    // bytes with the cut {3} give the runs 0..3 and 3..10, and no cuts give a single run.
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        // EXPECT and not ASSERT, because the fatal assertions of GoogleTest need a function that
        // returns void.
        EXPECT_EQ(convert(sink, response, out, Bytes(text) + from, static_cast<int>(to - from)), 1);
        from = to;
    }
    // Every successful call pushes exactly once, however many appends it made.
    EXPECT_EQ(sink.pushes, static_cast<int>(cuts.size() + 1));
    return sink.sent;
}

// Converts in a single run from a fresh record. What `end` held before is overwritten, so a caller
// may reuse one record for several calls.
std::string Convert(Converter convert, ContentMode mode, std::string_view text, RuvBuf* end = nullptr) {
    RuvBuf out = testsupport::NewRuvBuf();
    std::string sent = ConvertInRuns(convert, out, mode, text);
    if (end != nullptr) *end = out;
    return sent;
}

// The pack's part of the record, which must not depend on where runs end.
void ExpectSameState(const RuvBuf& a, const RuvBuf& b, const std::string& where) {
    // `pending` is not compared: DecodePairs may leave old bytes there, so outside an unfinished
    // character its content may differ between two equally correct paths.
    EXPECT_EQ(a.decodeState, b.decodeState) << where;
    EXPECT_EQ(a.detectedEncoding, b.detectedEncoding) << where;
    EXPECT_EQ(a.fontState, b.fontState) << where;
    EXPECT_EQ(a.inTag, b.inTag) << where;
    EXPECT_EQ(a.spaceEmitted, b.spaceEmitted) << where;
}

TEST(PackFrame, ChunkingNeverChangesTheOutput) {
    // A fixed seed makes a failing set of cuts come back when the test is repeated with the same
    // standard library.
    std::mt19937 random(20240601);
    for (const Page& page : kPages) {
        std::string text = testsupport::ReadFixture(page.encoded);
        for (ContentMode mode : {CONTENT_HTML, CONTENT_PLAIN}) {
            RuvBuf whole = testsupport::NewRuvBuf();
            std::string expected = ConvertInRuns(page.convert, whole, mode, text);
            // From 1 to size - 1, so both runs hold at least one byte. Some of these cuts fall
            // between the two bytes of a character, inside an escape sequence or inside a tag.
            for (std::size_t cut = 1; cut < text.size(); ++cut) {
                RuvBuf split = testsupport::NewRuvBuf();
                ASSERT_EQ(ConvertInRuns(page.convert, split, mode, text, {cut}), expected)
                    << page.encoded << " split at " << cut;
                ExpectSameState(split, whole, std::string(page.encoded) + " split at " + std::to_string(cut));
            }
            for (int round = 0; round < 200; ++round) {
                std::vector<std::size_t> cuts;
                // Odd rounds use runs of 1 to 3 bytes, which often end inside a character and keep
                // the shortcuts short; even rounds go up to 40 bytes, so that shortcuts and single
                // steps alternate.
                std::uniform_int_distribution<std::size_t> runLength(1, round % 2 ? 3 : 40);
                // Each length is at least 1, so the cuts ascend strictly and stay inside the text.
                // For 8 bytes and the lengths 3, 2, 4 the cuts are 3 and 5; 9 ends the loop, and
                // the last run has 3 bytes.
                for (std::size_t at = runLength(random); at < text.size(); at += runLength(random))
                    cuts.push_back(at);
                RuvBuf runs = testsupport::NewRuvBuf();
                ASSERT_EQ(ConvertInRuns(page.convert, runs, mode, text, cuts), expected)
                    << page.encoded << " in " << cuts.size() + 1 << " random runs";
                ExpectSameState(runs, whole, page.encoded);
            }
        }
    }
}

TEST(PackFrame, TheTextSurvives) {
    for (const Page& page : kPages) {
        std::string text = testsupport::ReadFixture(page.encoded);
        std::string original = testsupport::ReadFixture(page.original);
        // The chunking test compares the converter only with itself; here the output is read back
        // and compared with a separately stored UTF-8 page, so a character mapped wrongly in every
        // run shows up too.
        EXPECT_EQ(testsupport::ReadConverted(Convert(page.convert, CONTENT_HTML, text)), original) << page.encoded;
        EXPECT_EQ(testsupport::ReadConverted(Convert(page.convert, CONTENT_PLAIN, text), true), original)
            << page.encoded;
    }
}

TEST(PackFrame, JapaneseEncodingsGiveTheSameOutput) {
    for (ContentMode mode : {CONTENT_HTML, CONTENT_PLAIN}) {
        RuvBuf sjis{}, euc{}, jis{};
        std::string fromSjis = Convert(kJpn, mode, testsupport::ReadFixture("ja.sjis.html"), &sjis);
        EXPECT_EQ(Convert(kJpn, mode, testsupport::ReadFixture("ja.eucjp.html"), &euc), fromSjis);
        EXPECT_EQ(Convert(kJpn, mode, testsupport::ReadFixture("ja.iso2022jp.html"), &jis), fromSjis);
        // Equal output alone would not show how each page was recognised, so the encoding left in
        // the record is checked as well.
        EXPECT_EQ(sjis.detectedEncoding, ruvjpn::ENC_SJIS);
        EXPECT_EQ(euc.detectedEncoding, ruvjpn::ENC_EUC);
        EXPECT_EQ(jis.detectedEncoding, ruvjpn::ENC_JIS);
    }
}

TEST(PackFrame, AsciiPassesByteForByteAndOnlyMovesInTag) {
    std::string ascii;
    // Starts at 0, so NUL is in the text too; the conversion goes by length and must not stop
    // there.
    for (int b = 0; b < 0x80; ++b)
        if (b != 0x1B) ascii += static_cast<char>(b);  // ESC starts a sequence in Japanese
    for (Converter convert : {kJpn, kGb, kBig5}) {
        RuvBuf end{};
        EXPECT_EQ(Convert(convert, CONTENT_HTML, ascii, &end), ascii);
        EXPECT_EQ(end.inTag, 0);  // the last of '<' and '>' is '>'
        // 1 is FontState::kClosed: with no converted character the element is never opened, and
        // closing a closed one writes nothing.
        EXPECT_EQ(end.fontState, 1);
        EXPECT_EQ(Convert(convert, CONTENT_HTML, "a<b>c<d", &end), "a<b>c<d");
        EXPECT_EQ(end.inTag, 1);
        // Plain text escapes the brackets but leaves inTag alone, since there a '<' begins no tag.
        EXPECT_EQ(Convert(convert, CONTENT_PLAIN, "a<b>", &end), "a&lt;b&gt;");
        EXPECT_EQ(end.inTag, 0);
        EXPECT_EQ(Convert(convert, CONTENT_RAW, "a<b>&", &end), "a<b>&");
    }
}

// TITLE and TEXTAREA show their content as literal text and SCRIPT and
// STYLE are code, so a FONT element or a blank there would break the page:
// the packs write what the element needs, and nothing changes around it.
TEST(PackFrame, NoFontInTitleTextareaScriptOrStyle) {
    struct Case {
        Converter convert;
        std::string input;
        std::string output;
    };
    const std::string east = "\x93\x8C";  // 東 in Shift_JIS, U+6771
    const std::string comma = "\x81\x41";  // 、 takes a blank after it in page text
    const Case cases[] = {
        {kJpn, "<TITLE>" + east + comma + "</TITLE>" + east + comma,
         "<TITLE>&#26481;&#12289;</TITLE><FONT FACE=\"F\">&#26481;&#12289; "},
        {kJpn, "<textarea name=q>" + east + "</textarea>", "<textarea name=q>&#26481;</textarea>"},
        {kJpn, "<script>if(a<b)s=\"" + east + "\"</script>", "<script>if(a<b)s=\"\\u6771\"</script>"},
        {kJpn, "<script>s='</scripted>" + east + "'</script >" + east,
         "<script>s='</scripted>\\u6771'</script ><FONT FACE=\"F\">&#26481;"},
        {kJpn, "<style>p:after{content:'" + east + "'}</style>", "<style>p:after{content:'\\6771 '}</style>"},
        {kJpn, "<title>\x1B$BEl\x1B(B</title>", "<title>&#26481;</title>"},
        {kJpn, "<!-- <title> -->" + east, "<!-- <title> --><FONT FACE=\"F\">&#26481;"},
        {kJpn, "<?x <title> ?>" + east, "<?x <title> ?><FONT FACE=\"F\">&#26481;"},
        {kJpn, "<a<title>" + east + "</ <b>", "<a<title>&#26481;</ <b>"},
        {kJpn, "<p>a < b <styles>" + east, "<p>a < b <styles><FONT FACE=\"F\">&#26481;"},
        {kJpn, "<p title=\"" + east + "\">" + east, "<p title=\"" + east + "\"><FONT FACE=\"F\">&#26481;"},
        {kGb, "<title>\xB6\xAB</title>\xB6\xAB", "<title>&#19996;</title><FONT FACE=\"F\">&#19996;"},
        {kBig5, "<SCRIPT>'\xAA\x46'</SCRIPT>", "<SCRIPT>'\\u6771'</SCRIPT>"},
    };
    for (const Case& c : cases) {
        RuvBuf whole{};
        EXPECT_EQ(Convert(c.convert, CONTENT_HTML, c.input, &whole), c.output) << c.input;
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            RuvBuf split = testsupport::NewRuvBuf();
            EXPECT_EQ(ConvertInRuns(c.convert, split, CONTENT_HTML, c.input, {cut}), c.output) << c.input << " cut at " << cut;
            EXPECT_EQ(split.element, whole.element);
        }
    }
    // In plain text these are no elements.
    EXPECT_EQ(Convert(kJpn, CONTENT_PLAIN, "<title>" + east), "&lt;title&gt;<FONT FACE=\"F\">&#26481;");
}

// A lead byte pairs with every byte from 0x40 up, as it always has, and
// with none below: those (markup among them) are no trail, the lead is a
// character cut short and the byte goes on as if it came alone. Whole and
// split after the lead, so that both the run of characters and the byte
// at a time are held to it.
TEST(PackFrame, ALeadPairsWithEveryByteFrom0x40NoneBelow) {
    struct Lead {
        const char* what;
        Converter convert;
        unsigned char lead;
        int32_t detected;
        uint16_t (*codeUnit)(unsigned char lead, unsigned char trail);
    };
    const Lead leads[] = {
        {"Shift_JIS", kJpn, 0x88, ruvjpn::ENC_NONE,
         [](unsigned char l, unsigned char t) { return ruvjpn::Pack::CodeUnit(std::array{l, t}.data()); }},
        {"Shift_JIS known", kJpn, 0xE0, ruvjpn::ENC_SJIS,
         [](unsigned char l, unsigned char t) { return ruvjpn::Pack::CodeUnit(std::array{l, t}.data()); }},
        {"EUC-JP", kJpn, 0xB0, ruvjpn::ENC_NONE,
         [](unsigned char l, unsigned char t) {
             ruvjpn::SjisPair p = ruvjpn::EucToSjis(l, t);
             return ruvjpn::Pack::CodeUnit(std::array{p.lead, p.trail}.data());
         }},
        {"GB2312", kGb, 0xB0, 0, [](unsigned char l, unsigned char t) { return ruvgb::Pack::CodeUnitOf(l, t); }},
        {"Big5", kBig5, 0xA4, 0, [](unsigned char l, unsigned char t) { return ruvbig5::Pack::CodeUnitOf(l, t); }},
    };
    for (const Lead& l : leads) {
        for (ContentMode mode : {CONTENT_HTML, CONTENT_PLAIN}) {
            for (int trail = 0; trail < 256; ++trail) {
                const std::string after{static_cast<char>(trail), 'y'};
                const std::string text{'x', static_cast<char>(l.lead), after[0], after[1]};
                std::string expected = "x<FONT FACE=\"F\">&#";
                if (trail >= 0x40) {
                    expected += std::to_string(l.codeUnit(l.lead, static_cast<unsigned char>(trail)));
                    expected += ";</FONT>y";
                } else {
                    RuvBuf alone = testsupport::NewRuvBuf();
                    alone.detectedEncoding = l.detected;
                    expected += "65533;</FONT>" + ConvertInRuns(l.convert, alone, mode, after);
                }
                for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{}, std::vector<std::size_t>{2}}) {
                    RuvBuf out = testsupport::NewRuvBuf();
                    out.detectedEncoding = l.detected;
                    ASSERT_EQ(ConvertInRuns(l.convert, out, mode, text, cuts), expected)
                        << l.what << " trail " << trail << " mode " << mode << " cuts " << cuts.size();
                    EXPECT_EQ(out.inTag, mode == CONTENT_HTML && trail == '<' ? 1 : 0) << l.what << trail;
                }
            }
        }
    }
}

TEST(PackFrame, OpeningTagCarriesSizeAndWholeFaceName) {
    struct Case {
        std::string face;
        int size;
        std::string expected;
    };
    const std::string face31(31, 'N');
    const std::string face600(600, 'L');  // beyond any setting; still written whole, in pieces
    const Case cases[] = {
        {"CEFONT", 0, "<FONT FACE=\"CEFONT\">&#21834;"},
        {"F", 3, "<FONT SIZE=3 FACE=\"F\">&#21834;"},
        {"F", 7, "<FONT SIZE=7 FACE=\"F\">&#21834;"},
        {face31, 1, "<FONT SIZE=1 FACE=\"" + face31 + "\">&#21834;"},
        {"", 0, "<FONT FACE=\"\">&#21834;"},
        {face600, 0, "<FONT FACE=\"" + face600 + "\">&#21834;"},
    };
    for (const Case& c : cases) {
        RuvBuf out = testsupport::NewRuvBuf(c.face.c_str(), c.size);
        EXPECT_EQ(ConvertInRuns(kGb, out, CONTENT_HTML, "\xb0\xa1"), c.expected) << c.face.size();
        EXPECT_EQ(out.fontState, 2);
    }
}

TEST(PackFrame, PiecesReachTheSinkInRunsOfAtMost512Bytes) {
    std::string page;
    for (int i = 0; i < 20; ++i) page += testsupport::ReadFixture("ja.sjis.html");
    RuvBuf out = testsupport::NewRuvBuf();
    MemorySink sink;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    ASSERT_EQ(kJpn(sink, response, out, Bytes(page), static_cast<int>(page.size())), 1);
    // The limits work as a pair: this one keeps a run from growing too long, the next keeps runs
    // from going out half empty. With 512 byte runs, 5020 bytes sent allow 5020 / 502 + 1 = 11
    // appends.
    EXPECT_LE(sink.largestAppend, RUVBUF_FLUSH_AT);
    // A run goes out when the next piece does not fit, and no piece is
    // longer than a reference with its blanks (10 bytes).
    EXPECT_LE(sink.appends, static_cast<int>(sink.sent.size() / (RUVBUF_FLUSH_AT - 10) + 1));
    EXPECT_EQ(sink.pushes, 1);
}

// A piece longer than a run (a tag's name, a face name past any setting)
// still reaches the sink in appends of at most 512 bytes, byte for byte.
TEST(PackFrame, ALongPieceGoesOutInAppendsOfAtMost512) {
    std::string name = "T";
    for (int i = 0; i < 400; ++i) name += std::to_string(i % 10) + "Z";
    const std::string tag = "<" + name + ">";  // 802 bytes, taken whole in page text
    const std::string face(1100, 'L');
    struct Case {
        Converter convert;
        std::string face, text, expected;
    };
    const Case cases[] = {
        {kJpn, "F", "a" + tag + "\x88\x9f</" + name + ">", "a" + tag + "<FONT FACE=\"F\">&#20124;</FONT></" + name + ">"},
        {kGb, "F", std::string(300, 'a') + tag, std::string(300, 'a') + tag},
        {kBig5, "F", tag + tag, tag + tag},
        {kGb, face, "\xb0\xa1", "<FONT FACE=\"" + face + "\">&#21834;"},
    };
    for (const Case& c : cases) {
        RuvBuf out = testsupport::NewRuvBuf(c.face.c_str(), 0);
        MemorySink sink;
        ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
        ASSERT_EQ(c.convert(sink, response, out, Bytes(c.text), static_cast<int>(c.text.size())), 1);
        EXPECT_EQ(sink.sent, c.expected) << c.text.substr(0, 40);
        EXPECT_LE(sink.largestAppend, RUVBUF_FLUSH_AT) << c.text.substr(0, 40);
    }
}

// A run that a reference with its blanks no longer fits in goes out where
// the characters end, before the closing tag, whether they came as a run
// or as one character decoded alone (a kanji pair outside JIS X 0208) that
// an escape sequence ends.
TEST(PackFrame, ARunPastItsRoomGoesOutWhereCharactersEnd) {
    const std::string plain(12, 'b');
    const std::pair<Converter, std::string> cases[] = {
        {kGb, "\xb0\xa1\xb0\xa1" + plain},
        {kJpn, "\x88\x9f\x88\x9f" + plain},
        {kJpn, "\x1b$B\x81\xa9\x1b(B" + plain},
    };
    for (const auto& [convert, characters] : cases) {
        bool found = false;
        for (std::size_t ascii = 460; ascii < 512 && !found; ++ascii) {
            const std::string text = std::string(ascii, 'a') + characters;
            const std::size_t close = Convert(convert, CONTENT_HTML, text).find("</FONT>");
            // Past the room of one more reference, with room for the tag.
            if (close <= static_cast<std::size_t>(RUVBUF_FLUSH_AT - packframe::kSpacedReferenceMax) ||
                close + 7 > RUVBUF_FLUSH_AT)
                continue;
            found = true;
            RuvBuf out = testsupport::NewRuvBuf();
            MemorySink sink;
            sink.appendsLeft = 1;
            ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
            EXPECT_EQ(convert(sink, response, out, Bytes(text), static_cast<int>(text.size())), 0);
            EXPECT_EQ(sink.sent.size(), close) << characters;
        }
        EXPECT_TRUE(found) << characters;
    }
}

// The opening tag goes into a run whole where all of it fits; where it
// does not, the run ends at the first of its pieces that does not fit, so
// the appends are the same whichever way the tag was written.
TEST(PackFrame, TheOpeningTagEndsARunOnlyWhereItDoesNotFit) {
    const std::vector<std::string_view> pieces = {"<FONT ", "SIZE=", "3", " ", "FACE=\"", "Gothic", "\"", ">"};
    const std::pair<Converter, std::string> cases[] = {{kGb, "\xb0\xa1"}, {kJpn, "\x88\x9f"}};
    for (const auto& [convert, character] : cases) {
        for (int ascii = 470; ascii <= RUVBUF_FLUSH_AT; ++ascii) {
            int fill = ascii;
            int cut = 0;  // where the first run ends inside the tag, if it does
            for (std::string_view piece : pieces) {
                if (cut == 0 && static_cast<int>(piece.size()) > RUVBUF_FLUSH_AT - fill) cut = fill;
                fill += static_cast<int>(piece.size());
            }
            const std::string text = std::string(static_cast<std::size_t>(ascii), 'a') + character;
            RuvBuf out = testsupport::NewRuvBuf("Gothic", 3);
            MemorySink sink;
            sink.appendsLeft = 1;
            ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
            convert(sink, response, out, Bytes(text), static_cast<int>(text.size()));
            EXPECT_LE(sink.sent.size(), static_cast<std::size_t>(RUVBUF_FLUSH_AT)) << ascii;
            if (cut != 0) EXPECT_EQ(sink.sent.size(), static_cast<std::size_t>(cut)) << ascii;
            else EXPECT_GE(sink.sent.size(), static_cast<std::size_t>(fill)) << ascii;
        }
    }
}

TEST(PackFrame, FailedAppendEndsTheRunLeavingTheRest) {
    // 2000 bytes of ASCII, or of characters, fill the first run (appended)
    // and the second (fails); the '<' and the lead byte after them are never
    // decoded, and what went out is the start of the whole output.
    std::string hanzi;
    for (int i = 0; i < 1000; ++i) hanzi += "\xb0\xa1";
    const std::pair<Converter, std::string> cases[] = {
        {kJpn, std::string(2000, 'a')}, {kGb, std::string(2000, 'a')}, {kBig5, std::string(2000, 'a')},
        {kJpn, hanzi}, {kGb, hanzi}, {kBig5, hanzi},
    };
    for (const auto& [convert, body] : cases) {
        std::string text = body + "<\xb0";
        std::string whole = Convert(convert, CONTENT_HTML, text);
        RuvBuf out = testsupport::NewRuvBuf();
        MemorySink sink;
        sink.appendsLeft = 1;
        ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
        EXPECT_EQ(convert(sink, response, out, Bytes(text), static_cast<int>(text.size())), 0);
        EXPECT_GT(sink.sent.size(), 500u);
        EXPECT_EQ(sink.sent, whole.substr(0, sink.sent.size()));
        EXPECT_EQ(sink.pushes, 0);
        EXPECT_EQ(out.inTag, 0);
        EXPECT_EQ(out.decodeState, 1);
    }
}

// A bracket is a unit of its own: a run it fills goes out with the next
// piece, so that when this append fails, the unit whose piece failed (here
// the pair after the '<', inside the tag) has been decoded.
TEST(PackFrame, RunABracketFillsGoesOutWithTheNextPiece) {
    const std::string text = "\x80" + std::string(510, 'a') + "<\xb0\xa1";
    RuvBuf out = testsupport::NewRuvBuf();
    MemorySink sink;
    sink.appendsLeft = 0;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    EXPECT_EQ(kGb(sink, response, out, Bytes(text), static_cast<int>(text.size())), 0);
    EXPECT_EQ(out.pending[0], 0xB0);
    EXPECT_EQ(out.inTag, 1);
}

TEST(PackFrame, FontStateIsSwitchedEvenWhenTheTagFailsToGoOut) {
    // After 510 letters the 15 byte opening tag no longer fits a 512 byte run, which forces the
    // append that fails. The literal is split before "b" because that letter would otherwise be
    // read as part of the hex escape.
    std::string text = std::string(510, 'a') + "\xb0\xa1" "b";
    RuvBuf out = testsupport::NewRuvBuf();
    MemorySink sink;
    sink.appendsLeft = 0;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    EXPECT_EQ(kGb(sink, response, out, Bytes(text), static_cast<int>(text.size())), 0);
    EXPECT_EQ(sink.sent, "");
    // Open() moves the state before it writes, so the record says open although nothing was sent.
    EXPECT_EQ(out.fontState, 2);
    EXPECT_EQ(out.decodeState, packframe::CN_SINGLE);
}

TEST(PackFrame, FailedPushIsAFailedRun) {
    RuvBuf out = testsupport::NewRuvBuf();
    MemorySink sink;
    sink.pushFails = true;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    EXPECT_EQ(kBig5(sink, response, out, Bytes("ok"), 2), 0);
    // The append had already succeeded, so the bytes are in the sink although the call answers 0.
    EXPECT_EQ(sink.sent, "ok");
}

TEST(PackFrame, EmptyRunOnlyPushes) {
    RuvBuf out = testsupport::NewRuvBuf();
    MemorySink sink;
    ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
    EXPECT_EQ(kJpn(sink, response, out, Bytes(""), 0), 1);
    EXPECT_EQ(sink.sent, "");
    EXPECT_EQ(sink.pushes, 1);
}

TEST(PackFrame, StateOfAnotherPackTakesEveryByte) {
    const std::string text = "abc<\xb0\xa1\x88\x9f";
    for (Converter convert : {kJpn, kGb, kBig5}) {
        RuvBuf out = testsupport::NewRuvBuf();
        // 9 is a state none of the three packs knows. Neither the shortcuts nor DecodeByte may
        // then yield a unit, so even '<' leaves inTag at 0, while each call still succeeds and
        // pushes.
        out.decodeState = 9;
        EXPECT_EQ(ConvertInRuns(convert, out, CONTENT_HTML, text), "");
        EXPECT_EQ(out.decodeState, 9);
        EXPECT_EQ(out.inTag, 0);
    }
}

TEST(PackFrame, OutputStaysWithinTheBoundPerInputByte) {
    std::mt19937 random(7);
    // Drawn as int and narrowed later, since the standard does not allow character types for this
    // distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> runLength(1, 16);
    const std::string face(31, 'N');
    for (Converter convert : {kJpn, kGb, kBig5}) {
        for (ContentMode mode : {CONTENT_HTML, CONTENT_PLAIN}) {
            // The record lives through all 3000 runs, so a run may begin inside a tag, an element
            // or a character that an earlier one left unfinished. The size and the 31 letter name
            // make the opening tag as long as the bound assumes.
            RuvBuf out = testsupport::NewRuvBuf(face.c_str(), 7);
            ResponseState response = testsupport::NewResponseState(mode);
            for (int run = 0; run < 3000; ++run) {
                std::string text;
                for (int n = runLength(random); n > 0; --n) text += static_cast<char>(byte(random));
                // A new sink for each run, so that only the output of this run is measured.
                MemorySink sink;
                ASSERT_EQ(convert(sink, response, out, Bytes(text), static_cast<int>(text.size())), 1);
                // The bound must hold even for a run of one byte that completes a character: it
                // may cause the 52 byte tag and a reference with its blanks, which is what
                // MaxOutputPerByte(31) adds up.
                ASSERT_LE(sink.sent.size(), text.size() * packframe::MaxOutputPerByte(31));
            }
        }
    }
}

}  // namespace
