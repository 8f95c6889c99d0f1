// The de-chunker and the content decoders over framings and compressed
// bodies made here with zlib's and brotli's own encoders, fed whole, split
// at every offset, cut short and damaged.
#include "ruv/engine/body_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/compress.h"

namespace {
using testsupport::Compress;
using testsupport::Compression;
using Chunked = Dechunker::State;
using Decoded = ContentDecoder::State;

// ---- Inputs ----------------------------------------------------------------

// A page with enough variety that deflate uses dynamic blocks and the output
// spans several of the decoder's steps.
std::string Page(std::size_t size) {
    std::string s = "<HTML><HEAD><TITLE>\xe6\x9d\xb1\xe4\xba\xac</TITLE></HEAD><BODY>\n";
    // The unsigned product wraps at 2^32 before the remainder is taken, which scatters the numbers
    // yet gives the same page on each run: the first lines carry 0, 35761 and 4226.
    for (unsigned i = 0; s.size() < size; ++i)
        s += "<P>line " + std::to_string(i * 2654435761u % 100000) + " \xe6\x97\xa5\xe6\x9c\xac</P>\n";
    // Cuts to the exact size, even inside a line or a multi-byte character; the decoders work on
    // bytes, so this does not matter to them.
    s.resize(size);
    return s;
}

// At zlib's level 6 and Brotli's quality 5 unless a case asks for another.
std::string Gzip(const std::string& text, int level = 6) { return Compress(Compression::Gzip, text, level); }
std::string Zlib(const std::string& text) { return Compress(Compression::Zlib, text, 6); }
std::string RawDeflate(const std::string& text) { return Compress(Compression::RawDeflate, text, 6); }
std::string Brotli(const std::string& text, int quality = 5) { return Compress(Compression::Brotli, text, quality); }

// ---- Running ---------------------------------------------------------------

struct ChunkedRun {
    // What the last Feed returned. An end reached in an earlier piece still shows here, because
    // the de-chunker keeps reporting it.
    Chunked state;
    std::string body;
};

// Feeds the pieces of `bytes` cut at `splits` (ascending) to one de-chunker.
ChunkedRun Dechunk(const std::string& bytes, std::vector<std::size_t> splits) {
    Dechunker d;
    ChunkedRun r{Chunked::Body, {}};
    // The end of the input is the last cut, so an empty list feeds everything in one piece. A
    // split at 0 or at the end adds an empty piece, which must change nothing.
    splits.push_back(bytes.size());
    std::size_t from = 0;
    for (std::size_t to : splits) {
        r.state = d.Feed(std::span<const char>(bytes.data() + from, to - from), r.body);
        from = to;
    }
    return r;
}

// A sink that keeps every piece.
auto Into(std::string& text) {
    return [&text](std::string_view piece) {
        text.append(piece);
        return true;
    };
}

struct DecodeRun {
    Decoded fed;       // the last Feed's state
    Decoded finished;  // Finish's state
    std::string text;
    std::size_t largestPiece = 0;
    bool aheadOfItsSink = false;  // some output was decoded before the piece before it was taken
};

DecodeRun Decode(std::string_view encoding, const std::string& bytes, std::vector<std::size_t> splits) {
    std::unique_ptr<ContentDecoder> d = ContentDecoder::For(encoding);
    EXPECT_NE(d, nullptr) << encoding;
    if (!d) return {Decoded::Corrupt, Decoded::Corrupt, {}};
    DecodeRun r{Decoded::More, Decoded::More, {}};
    const std::uint64_t start = ContentDecoder::DecodedInProcess();
    auto take = [&](std::string_view piece) {
        if (piece.empty()) {
            ADD_FAILURE() << "an empty piece";
        }
        r.text.append(piece);
        r.largestPiece = std::max(r.largestPiece, piece.size());
        if (ContentDecoder::DecodedInProcess() - start != r.text.size()) r.aheadOfItsSink = true;
        return true;
    };
    splits.push_back(bytes.size());
    std::size_t from = 0;
    for (std::size_t to : splits) {
        r.fed = d->Feed(std::span<const char>(bytes.data() + from, to - from), take);
        from = to;
    }
    r.finished = d->Finish();
    return r;
}

struct Codec {
    const char* name;  // the Content-Encoding sent
    std::function<std::string(const std::string&)> encode;
};
// deflate is listed twice because the one name covers both wrappings. Gzip and Brotli need
// lambdas: their default arguments are lost when the function itself is stored in a std::function
// that passes one argument.
const std::vector<Codec>& Codecs() {
    static const std::vector<Codec> codecs = {
        {"gzip", [](const std::string& t) { return Gzip(t); }},
        {"x-gzip", [](const std::string& t) { return Gzip(t); }},
        {"deflate", Zlib},
        {"deflate", RawDeflate},
        {"br", [](const std::string& t) { return Brotli(t); }},
    };
    return codecs;
}

// ---- Dechunker -------------------------------------------------------------

struct FramingCase {
    const char* what;
    std::string wire;
    Chunked state;
    std::string body;  // what comes out, even when the framing breaks later
};

const std::vector<FramingCase>& Framings() {
    // The size cases sit at the de-chunker's limit. For 1 and fifteen zeros, left_ is 2^56 before
    // the last digit and the bound (2^60 - 0) / 16 is 2^56 too, so it passes. With a last digit of
    // 1 the bound rounds down to 2^56 - 1 and the size is refused. The longer sizes fail at a
    // digit before the value could wrap, so no small size comes out of them.
    static const std::vector<FramingCase> cases = {
        {"two chunks", "5\r\nHello\r\n7\r\n, world\r\n0\r\n\r\n", Chunked::Done, "Hello, world"},
        {"hex sizes, either case, leading zeros", "0A\r\n0123456789\r\n00b\r\nabcdefghijk\r\n000\r\n\r\n",
         Chunked::Done, "0123456789abcdefghijk"},
        {"extensions, with blanks before them", "3;name=\"v;x\"\r\nabc\r\n2 \t; a=b\r\nde\r\n0;last\r\n\r\n",
         Chunked::Done, "abcde"},
        {"bare LF line ends", "3\nabc\n0\n\n", Chunked::Done, "abc"},
        {"trailer fields", "3\r\nabc\r\n0\r\nExpires: never\r\nX-Check: 1\r\n\r\n", Chunked::Done, "abc"},
        {"data holding CRLF and size-like bytes", "6\r\n\r\n0\r\n\r\r\n0\r\n\r\n", Chunked::Done, "\r\n0\r\n\r"},
        {"what follows the end is not taken", "1\r\nx\r\n0\r\n\r\n5\r\nafter\r\n", Chunked::Done, "x"},
        {"unfinished chunk", "5\r\nab", Chunked::Body, "ab"},
        {"unfinished trailer", "1\r\nx\r\n0\r\nExpires: 0", Chunked::Body, "x"},
        {"no digits", "\r\nabc", Chunked::Malformed, ""},
        {"blank before the size", " 3\r\nabc\r\n0\r\n\r\n", Chunked::Malformed, ""},
        {"letter in the size", "3g\r\nabc\r\n0\r\n\r\n", Chunked::Malformed, ""},
        {"text after blanks", "3 x\r\nabc\r\n0\r\n\r\n", Chunked::Malformed, ""},
        {"CR CR after the data", "3\r\nabc\r\r\n0\r\n\r\n", Chunked::Malformed, "abc"},
        {"CR without LF", "3\rabc\r\n0\r\n\r\n", Chunked::Malformed, ""},
        {"data longer than its size", "3\r\nabcd\r\n0\r\n\r\n", Chunked::Malformed, "abc"},
        {"second size broken", "3\r\nabc\r\nzz\r\n", Chunked::Malformed, "abc"},
        {"size of 2^60", "1000000000000000\r\nabc", Chunked::Body, "abc"},
        {"size past 2^60", "1000000000000001\r\nabc", Chunked::Malformed, ""},
        {"size wrapping to a small one", "10000000000000001\r\nabc", Chunked::Malformed, ""},
        {"size overflowing 64 bits", "100000000000000000\r\nabc", Chunked::Malformed, ""},
    };
    return cases;
}

TEST(Dechunker, RecoversTheBodyAtEverySplit) {
    for (const FramingCase& c : Framings()) {
        SCOPED_TRACE(c.what);
        // Each position is tried, so a cut falls within each size, CRLF, extension and trailer,
        // and the step must carry over to the next Feed. Both ends are included for the sake of
        // empty pieces.
        for (std::size_t split = 0; split <= c.wire.size(); ++split) {
            ChunkedRun r = Dechunk(c.wire, {split});
            ASSERT_EQ(r.state, c.state) << "split " << split;
            ASSERT_EQ(r.body, c.body) << "split " << split;
        }
        // One byte per call leaves no step a second byte to look at. Where the wire goes on after
        // its end, the later calls also show that those bytes are refused.
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < c.wire.size(); ++i) everyByte.push_back(i);
        ChunkedRun r = Dechunk(c.wire, everyByte);
        EXPECT_EQ(r.state, c.state);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(Dechunker, TakesNothingAfterItsEnd) {
    // One input for each kind of end: a zero size with an empty trailer is Done, and an x in place
    // of a hex digit is Malformed.
    for (const std::string& wire : {std::string("0\r\n\r\n"), std::string("x\r\n")}) {
        Dechunker d;
        std::string body;
        const Chunked end = d.Feed(wire, body);
        ASSERT_NE(end, Chunked::Body);
        // A fresh de-chunker would take abc out of this well-formed chunk, so an empty body shows
        // that the ended one did not start over.
        EXPECT_EQ(d.Feed(std::string_view("3\r\nabc\r\n"), body), end);
        EXPECT_EQ(body, "");
    }
}

TEST(Dechunker, LargeChunksComeThroughWhole) {
    const std::string page = Page(200000);
    std::string wire;
    for (std::size_t at = 0; at < page.size(); at += 70000) {
        const std::string piece = page.substr(at, 70000);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        wire += size + piece + "\r\n";
    }
    wire += "0\r\n\r\n";
    std::vector<std::size_t> splits;
    // Far shorter than a chunk, so the data of each chunk arrives over many calls and left_ has to
    // count down across them. The cuts fall at a different place in each chunk.
    for (std::size_t at = 4093; at < wire.size(); at += 4093) splits.push_back(at);
    ChunkedRun r = Dechunk(wire, splits);
    EXPECT_EQ(r.state, Chunked::Done);
    EXPECT_EQ(r.body, page);
}

// ---- ContentDecoder: names ---------------------------------------------------

TEST(ContentDecoder, TakesItsFourNamesInAnyCaseAndNothingElse) {
    const std::string page = Page(500);
    const std::vector<std::pair<const char*, std::string>> ours = {
        {" GZip\t", Gzip(page)}, {"X-GZIP", Gzip(page)}, {"Deflate ", Zlib(page)}, {"\tBR", Brotli(page)}};
    for (const auto& [name, body] : ours) {
        DecodeRun r = Decode(name, body, {});
        EXPECT_EQ(r.finished, Decoded::Done) << name;
        EXPECT_EQ(r.text, page) << name;
    }
    // The whole name has to match once blanks at its ends are gone. A list of two encodings or a
    // name with a parameter is therefore refused like an unknown one, though it contains a name
    // that is known.
    for (const char* name : {"", "identity", "zstd", "compress", "x-compress", "gzip, br", "br, gzip", "brotli",
                             "gzip;q=1", "g zip", "gzipx"})
        EXPECT_EQ(ContentDecoder::For(name), nullptr) << name;
}

// ---- ContentDecoder: decoding ------------------------------------------------

TEST(ContentDecoder, DecodesEachEncodingAtEverySplit) {
    // Small, as the body is decoded anew for each split. The page fits in a single step of output,
    // so what is tried here is the input side.
    const std::string page = Page(3000);
    for (const Codec& codec : Codecs()) {
        const std::string body = codec.encode(page);
        SCOPED_TRACE(std::string(codec.name) + ", " + std::to_string(body.size()) + " bytes");
        // A split of 1 matters for deflate: the first byte alone cannot tell the wrapping, so the
        // decoder holds it and must put it back in front of the second piece.
        for (std::size_t split = 0; split <= body.size(); ++split) {
            DecodeRun r = Decode(codec.name, body, {split});
            ASSERT_EQ(r.finished, Decoded::Done) << "split " << split;
            ASSERT_EQ(r.text, page) << "split " << split;
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t i = 1; i < body.size(); ++i) everyByte.push_back(i);
        EXPECT_EQ(Decode(codec.name, body, everyByte).text, page);
    }
}

// Also a page of long runs, whose last few bytes decode to far more than
// one step of output.
TEST(ContentDecoder, DecodesLargePagesInRecvSizedPieces) {
    // A megabyte is 64 of the decoder's 16 KiB steps, so one Feed may have to go round its loop
    // several times before its input is used up.
    for (const std::string& page : {Page(1 << 20), Page(1000) + std::string(1 << 20, ' ')})
    for (const Codec& codec : Codecs()) {
        SCOPED_TRACE(codec.name);
        const std::string body = codec.encode(page);
        std::vector<std::size_t> splits;
        for (std::size_t at = 1460; at < body.size(); at += 1460) splits.push_back(at);
        DecodeRun r = Decode(codec.name, body, splits);
        EXPECT_EQ(r.finished, Decoded::Done);
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not two pages of
        // a megabyte.
        EXPECT_TRUE(r.text == page) << r.text.size() << " bytes of " << page.size();
    }
}

// zlib may keep output back when its input has run out; the decoder must
// ask for it before it takes the stream for unfinished. Raw deflate, with no
// trailer after the data, shows it where the output's end falls just past a
// step of the decoder's output: the last match straddles it.
TEST(ContentDecoder, RawDeflateGivesOutputHeldBackAtTheEnd) {
    for (std::size_t steps : {1, 2})
    for (std::size_t size = steps * 16384; size <= steps * 16384 + 600; ++size) {
        std::string page(size, ' ');
        for (std::size_t i = 0; i < 200; ++i) page[i] = "abcdefghij"[i * 7 % 10];
        for (int level : {1, 9}) {
            DecodeRun r = Decode("deflate", Compress(Compression::RawDeflate, page, level), {});
            ASSERT_EQ(r.finished, Decoded::Done) << size << " bytes, level " << level;
            ASSERT_EQ(r.text, page) << size << " bytes, level " << level;
        }
    }
}

TEST(ContentDecoder, AnEmptyBodyIsAnEmptyAnswer) {
    for (const char* name : {"gzip", "deflate", "br"}) {
        // Decode still makes one Feed call, with an empty piece. It returns before seenInput_ is
        // set, and that is how Finish tells this from a truncated body.
        DecodeRun r = Decode(name, "", {});
        EXPECT_EQ(r.finished, Decoded::Done) << name;
        EXPECT_EQ(r.text, "") << name;
    }
}

TEST(ContentDecoder, GzipMembersFollowOneAnother) {
    const std::string a = Page(1500), b = "<P>second member</P>", c = Page(700);
    // Three compression levels, so the members differ in more than their text.
    const std::string body = Gzip(a) + Gzip(b, 1) + Gzip(c, 9);
    // Some splits fall exactly between two members, where the decoder has to wait for more input
    // without knowing whether another member follows.
    for (std::size_t split = 0; split <= body.size(); ++split) {
        DecodeRun r = Decode("gzip", body, {split});
        ASSERT_EQ(r.finished, Decoded::Done) << "split " << split;
        ASSERT_EQ(r.text, a + b + c) << "split " << split;
    }
    // A cut inside the second member is a truncated answer; a cut between members is not.
    const std::size_t firstEnd = Gzip(a).size();
    // All of the first member and nothing else: betweenMembers_ is set, so Finish accepts the end.
    EXPECT_EQ(Decode("gzip", body.substr(0, firstEnd), {}).finished, Decoded::Done);
    // Five bytes of the next header are enough: its 0x1f has restarted inflate and cleared
    // betweenMembers_, so the answer now counts as cut short.
    EXPECT_EQ(Decode("gzip", body.substr(0, firstEnd + 5), {}).finished, Decoded::Corrupt);
}

TEST(ContentDecoder, IgnoresWhatFollowsTheEndOfTheStream) {
    const std::string page = Page(2000);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"gzip", Gzip(page) + std::string(8, '\0')},
        {"gzip", Gzip(page) + "\r\n"},
        {"deflate", Zlib(page) + "trailing"},
        {"deflate", RawDeflate(page) + Zlib("not this")},
        {"br", Brotli(page) + "trailing"},
    };
    for (const auto& [name, body] : cases) {
        // In most cases the last three bytes are a piece of their own that comes after the end was
        // reported. With CRLF behind gzip, the cut leaves the last byte of the gzip trailer to the
        // second piece.
        DecodeRun r = Decode(name, body, {body.size() - 3});
        // For gzip it is the foreign byte that ends the answer during Feed; without one, the state
        // would stay More until Finish, since another member could follow.
        EXPECT_EQ(r.fed, Decoded::Done) << name;
        EXPECT_EQ(r.finished, Decoded::Done) << name;
        EXPECT_EQ(r.text, page) << name;
    }
}

// ---- ContentDecoder: broken input --------------------------------------------

TEST(ContentDecoder, ATruncatedBodyGivesOnlyTrueText) {
    const std::string page = Page(3000);
    for (const Codec& codec : Codecs()) {
        const std::string body = codec.encode(page);
        SCOPED_TRACE(codec.name);
        for (std::size_t cut = 1; cut < body.size(); ++cut) {
            DecodeRun r = Decode(codec.name, body.substr(0, cut), {cut / 2});
            ASSERT_EQ(r.fed, Decoded::More) << "cut " << cut;
            ASSERT_EQ(r.finished, Decoded::Corrupt) << "cut " << cut;
            ASSERT_EQ(page.compare(0, r.text.size(), r.text), 0) << "cut " << cut;
        }
    }
}

TEST(ContentDecoder, DamagedBodiesAreCorrupt) {
    const std::string page = Page(3000);
    // gzip and zlib carry checksums, so any damaged byte is found by the end.
    for (const char* name : {"gzip", "deflate"}) {
        // The zlib wrapping is used for deflate because raw deflate has no checksum, and damage
        // could pass there unnoticed.
        const std::string good = std::string(name) == "gzip" ? Gzip(page) : Zlib(page);
        // (gzip's time, flags and system bytes carry no check.)
        for (std::size_t at = 10; at < good.size(); at += 7) {
            std::string bad = good;
            // XOR with a value other than zero changes any byte, so the body is sure to be
            // damaged: 0x41 becomes 0x14.
            bad[at] = static_cast<char>(bad[at] ^ 0x55);
            DecodeRun r = Decode(name, bad, {at});
            // Checked after Finish, since damage may also make the stream run on past its input,
            // which shows only there.
            ASSERT_EQ(r.finished, Decoded::Corrupt) << name << " byte " << at;
        }
    }
    // Bodies that are not of their encoding at all.
    for (const char* name : {"gzip", "x-gzip", "deflate", "br"}) {
        // For deflate, the low half of '<' (0x3C) is 12 and not 8, so this is no zlib header and
        // the text is tried as raw deflate, which has to fail too.
        DecodeRun r = Decode(name, "<HTML><BODY>not compressed</BODY></HTML>", {});
        EXPECT_EQ(r.finished, Decoded::Corrupt) << name;
    }
}

TEST(ContentDecoder, TakesNothingAfterItsEnd) {
    const std::string page = Page(800);
    // A whole zlib stream ends its answer; so does a gzip header naming no known method.
    const std::vector<std::pair<const char*, std::string>> ends = {{"deflate", Zlib(page)},
                                                                   {"gzip", std::string("\x1f\x8b\x09 bad", 7)}};
    for (const auto& [name, body] : ends) {
        std::unique_ptr<ContentDecoder> d = ContentDecoder::For(name);
        std::string text;
        const Decoded end = d->Feed(body, Into(text));
        ASSERT_NE(end, Decoded::More);
        const std::string before = text;
        EXPECT_EQ(d->Feed(Gzip("more"), Into(text)), end);
        EXPECT_EQ(d->Finish(), end);
        EXPECT_EQ(text, before);
    }
}

// A few kilobytes that decode to past the limit end the answer with exactly
// the limit decoded; a body of exactly the limit still decodes whole.
TEST(ContentDecoder, BoundsADecompressionBomb) {
    const std::size_t limit = ContentDecoder::kMaxDecoded;
    for (const char* name : {"gzip", "deflate", "br"}) {
        SCOPED_TRACE(name);
        // At the limit, 4096 full steps use up the budget, and a further inflate that yields no
        // bytes still passes. With one byte more, Take finds no room left for it and returns
        // false, which gives TooLarge with the text at exactly the limit.
        for (std::size_t size : {limit, limit + 1}) {
            const std::string zeros(size, '\0');
            const std::string body = std::string(name) == "br" ? Brotli(zeros, 1)
                                     : std::string(name) == "gzip" ? Gzip(zeros, 9)
                                                                    : Zlib(zeros);
            // Makes sure of the premise: the input is over 300 times smaller than what it decodes
            // to.
            ASSERT_LT(body.size(), 200u * 1024);
            std::vector<std::size_t> splits;
            for (std::size_t at = 1000; at < body.size(); at += 1000) splits.push_back(at);
            DecodeRun r = Decode(name, body, splits);
            // Holds for both sizes. Pieces that follow TooLarge add nothing, and Finish repeats
            // that state.
            EXPECT_EQ(r.text.size(), limit);
            EXPECT_EQ(r.finished, size == limit ? Decoded::Done : Decoded::TooLarge);
        }
    }
}

// ---- ContentDecoder: bounded pieces -------------------------------------------

// A body of one byte repeated decodes to about a thousand times its size;
// fed in one input, it still comes out a step at a time, each step taken
// before the next is decoded, and the same bytes as decoding it whole.
TEST(ContentDecoder, HandsOverOutputInBoundedStepsAtAnySplit) {
    const std::string bomb(8u << 20, 'a');
    const std::string page = Page(300000);
    for (const std::string* text : {&bomb, &page})
    for (const Codec& codec : Codecs()) {
        const std::string body = codec.encode(*text);
        SCOPED_TRACE(std::string(codec.name) + ", " + std::to_string(text->size()) + " bytes from " +
                     std::to_string(body.size()));
        if (text == &bomb) {
            ASSERT_LT(body.size() * 500, bomb.size());
        }
        std::vector<std::size_t> every512;
        for (std::size_t at = 512; at < body.size(); at += 512) every512.push_back(at);
        for (const std::vector<std::size_t>& splits : std::vector<std::vector<std::size_t>>{
                 {}, {1}, {2}, {body.size() / 3, body.size() / 2}, {body.size() - 1}, every512}) {
            DecodeRun r = Decode(codec.name, body, splits);
            ASSERT_EQ(r.finished, Decoded::Done) << splits.size() << " splits";
            ASSERT_TRUE(r.text == *text) << r.text.size() << " bytes, " << splits.size() << " splits";
            ASSERT_LE(r.largestPiece, ContentDecoder::kStep);
            ASSERT_FALSE(r.aheadOfItsSink);
        }
    }
}

// The limit itself, from a body a thousand times smaller fed whole.
TEST(ContentDecoder, ABombAtTheLimitComesInSteps) {
    const std::string zeros(ContentDecoder::kMaxDecoded, 'a');
    for (const char* name : {"gzip", "br"}) {
        SCOPED_TRACE(name);
        const std::string body = std::string(name) == "br" ? Brotli(zeros, 1) : Gzip(zeros, 9);
        DecodeRun r = Decode(name, body, {});
        EXPECT_EQ(r.finished, Decoded::Done);
        EXPECT_TRUE(r.text == zeros);
        EXPECT_LE(r.largestPiece, ContentDecoder::kStep);
        EXPECT_FALSE(r.aheadOfItsSink);
    }
}

// A sink that refuses a piece (the browser went away) stops the decoding
// there for good.
TEST(ContentDecoder, ASinkThatRefusesStopsTheDecoding) {
    const std::string text(1u << 20, 'a');
    for (const Codec& codec : Codecs()) {
        SCOPED_TRACE(codec.name);
        const std::string body = codec.encode(text);
        std::unique_ptr<ContentDecoder> d = ContentDecoder::For(codec.name);
        int pieces = 0;
        const std::uint64_t start = ContentDecoder::DecodedInProcess();
        auto refuseThird = [&](std::string_view) { return ++pieces < 3; };
        EXPECT_EQ(d->Feed(body, refuseThird), Decoded::Stopped);
        EXPECT_EQ(pieces, 3);
        EXPECT_LE(ContentDecoder::DecodedInProcess() - start, 3 * ContentDecoder::kStep);
        EXPECT_EQ(d->Feed(body, refuseThird), Decoded::Stopped);
        EXPECT_EQ(d->Finish(), Decoded::Stopped);
        EXPECT_EQ(pieces, 3);
    }
}

}  // namespace
