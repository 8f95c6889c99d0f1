// Text bodies through the relay step by step: de-chunked, decoded and sent
// to the converter their charset names. The upper-casing test pack is the
// active pack, so its capitals show where a body went to it.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libruv.h"
#include "ruv/engine/body_decoding.h"
#include "ruv/engine/service_settings.h"

#include "platform/socket.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/response_relay.h"
#include "ruv/engine/settings.h"
#include "testsupport/compress.h"
#include "testsupport/relay_pair.h"
#include "testsupport/support.h"

namespace {

std::string Gzip(const std::string& text) { return testsupport::Compress(testsupport::Compression::Gzip, text); }

// Frames `body` as chunks of at most `piece` bytes, each size line with an extension, then the
// zero chunk and a trailer field, so the relay has to skip both extras. Chunked("GIF89a", 2) gives
// three chunks. `piece` must be above zero or the loop never ends.
std::string Chunked(const std::string& body, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        std::string part = body.substr(at, piece);
        char size[32];
        // The size is hexadecimal and taken from the part itself, since the last part may be
        // shorter: 1000 bytes give "3e8;ext=1".
        std::snprintf(size, sizeof size, "%zx;ext=1\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\nTrailer: x\r\n\r\n";
}

// The cast matters where char is signed: a byte such as 0xE6 would be negative there and pass for
// ASCII.
bool IsAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

class Routing : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // The settings are shared, so they are reset under their mutex, which is held for this
            // block alone.
            std::lock_guard<std::mutex> lock(SettingsMutex());
            SetDefaultSettings(settings);
        }
        SetCharsetRouting(true);
        // Two packs are loaded: the upper-casing one as the active pack, and the Japanese one
        // beside it for pages that declare its charset. The empty u"" makes the whole joined
        // literal UTF-16.
        ASSERT_TRUE(LoadStartupPack(u"" RUV_TEST_DIR "/testpack_upper.so"));
        ASSERT_TRUE(LoadDeclaredPacks(u"" RUV_BIN_DIR "/ruvjpn.so"));
    }
    void TearDown() override {
        FreeLanguagePack();
        // Put back here as well as in SetUp, so a test that switches routing off need not restore
        // it, even when it fails halfway.
        SetCharsetRouting(true);
    }

    // The upstream's answer sent in pieces, each received by its own relay
    // steps; what the browser got once the relay ended the answer.
    static std::string Relay(const std::vector<std::string>& pieces) {
        testsupport::RelayPair pair;
        auto& browser = pair.browser;
        auto& upstream = pair.upstream;
        auto& origin = pair.origin;
        auto& relay = pair.relay;
        // Shared by the drain and the last loop: once a step returns anything but More the answer
        // is over, and the relay is not stepped again.
        bool going = true;
        // Steps only while bytes are already waiting. Step itself waits for the upstream, so
        // calling it with nothing there would block before the next piece is written.
        auto drain = [&] {
            while (going && platform::WaitReadable(upstream.client.get(), 0) == platform::Wait::Ready)
                going = relay.Step(origin) == RelayStep::More;
        };
        for (const std::string& piece : pieces) {
            EXPECT_TRUE(testsupport::WriteAll(upstream.server.get(), piece));
            // Waits until the piece has arrived, so that it is relayed by itself and does not
            // merge with the next one; the split tests depend on that.
            EXPECT_EQ(platform::WaitReadable(upstream.client.get(), 5000), platform::Wait::Ready);
            drain();
        }
        ::shutdown(upstream.server.get(), SHUT_WR);
        while (going) going = relay.Step(origin) == RelayStep::More;
        // Closing the relay's end lets the read below reach the end of the stream.
        browser.server.reset();
        return testsupport::ReadAll(browser.client.get(), 1000);
    }
    // Naming the vector picks the overload above; a bare {answer} could also be read as a string.
    static std::string Relay(const std::string& answer) { return Relay(std::vector<std::string>{answer}); }
};

// Left open on purpose: each test adds more fields or the blank line that ends the header. There
// is no length, so unless the framing or the decoding ends the body sooner, the upstream's close
// does.
constexpr char kHtml[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n";
// The ASCII "abc" is the marker: it comes out as "ABC" only when the upper-casing active pack
// converted the page.
const std::string kSjisPage = "<p>\x93\xfa\x96\x7b abc</p>";         // 日本
const std::string kUtf8Page = "<p>\xe6\x97\xa5\xe6\x9c\xac abc</p>";  // 日本

TEST_F(Routing, TheCharsetPicksTheConverter) {
    // A case with a header is compared byte for byte; one without is judged by the marks its
    // converter leaves. The UTF-16 body gives its length, 6, because it holds zero bytes at which
    // a plain literal would end.
    const struct {
        const char* name;
        std::string answer;
        std::string body;  // what follows the header the browser gets
        std::string header;
    } cases[] = {
        {"declared Shift_JIS goes to the Japanese pack",
         "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n\r\n" + kSjisPage, "", ""},
        {"a meta declaration", std::string(kHtml) + "\r\n<meta charset=\"utf-8\">" + kUtf8Page, "", ""},
        {"undeclared UTF-8", std::string(kHtml) + "\r\n" + kUtf8Page, "", ""},
        {"undeclared legacy: the active pack", std::string(kHtml) + "\r\n" + kSjisPage, "", ""},
        {"ISO-8859-1 relayed unchanged",
         "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n<p>caf\xe9</p>",
         "<p>caf\xe9</p>", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n"},
        {"plain text in ISO-8859-1: unchanged, not wrapped, still text/plain",
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=latin1\r\n\r\ncaf\xe9", "caf\xe9",
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=latin1\r\n\r\n"},
        {"a UTF-16 mark: unchanged", std::string(kHtml) + "\r\n" + std::string("\xff\xfe<\0p\0", 6),
         std::string("\xff\xfe<\0p\0", 6),
         std::string(kHtml) + "\r\n"},
    };
    // The page's two characters as decimal references: U+65E5 is 26085 and U+672C is 26412. The
    // Japanese pack and the UTF-8 converter both write them so, whichever bytes came in.
    const std::string ref = "&#26085;&#26412;";
    for (const auto& c : cases) {
        const std::string got = Relay(c.answer);
        if (!c.header.empty()) {
            EXPECT_EQ(got, c.header + c.body) << c.name;
            continue;
        }
        // The case's name steers the checks: "active" in it means capitals and no references are
        // expected, and its absence means the reverse. Renaming a case can therefore change what
        // it tests.
        const bool active = std::string(c.name).find("active") != std::string::npos;
        EXPECT_EQ(got.find(ref) != std::string::npos, !active) << c.name << "\n" << got;
        EXPECT_EQ(got.find("ABC") != std::string::npos, active) << c.name << "\n" << got;
        // References leave nothing outside ASCII in the answer; the active pack's output is exempt
        // from this.
        EXPECT_TRUE(active || IsAscii(got)) << c.name;
    }
}

// Pages that declare GBK/gb18030, EUC-JP or Big5 read as browsers read
// them (the WHATWG indexes), each declared by the header and by a <meta>
// element: GB18030-2022 where 2005 had private-use code points, EUC-JP's
// half-width katakana and JIS X 0212 (which the Japanese pack takes for
// Shift_JIS), Big5's codes past the old table and HKSCS.
TEST_F(Routing, DeclaredPagesAreReadAsBrowsersReadThem) {
    // Characters written as references are expected inside a FONT element. In the x-x-big5 case
    // one code gives two characters: U+00CA (202) stands before the element and the combining
    // U+0304 (772) inside it.
    auto font = [](const std::string& references) { return "<FONT FACE=\"F\">" + references + "</FONT>"; };
    // In EUC-JP, 8E leads a two-byte half-width katakana (8E B8 is U+FF78, 65400) and 8F a
    // three-byte JIS X 0212 character. 87 45 in Big5 lies beyond 16 bits and must come out as the
    // single reference 160359. In the last case the characters stand in a link's query, where the
    // page's own bytes are kept, percent-escaped, instead of references.
    const struct {
        const char* label;
        std::string bytes;
        std::string written;
    } cases[] = {
        {"gbk", "\xA3\xA0\xA6\xD9\xFE\x59", font("&#12288;&#65040;&#40884;")},
        {"gb18030", "\xA3\xA0\xA6\xD9\xFE\x59", font("&#12288;&#65040;&#40884;")},
        {"euc-jp", "\x8E\xB8\x8E\xDE", font("&#65400;&#65438;")},
        {"x-euc-jp", "\x8F\xB0\xA1", font("&#19970;")},
        {"cseucpkdfmtjapanese", "\xC6\xFC\x8E\xB8\x8F\xB0\xA1", font("&#26085;&#65400;&#19970;")},
        {"big5", "\xA1\xFE", font("&#65295;")},
        {"big5-hkscs", "\x87\x45", font("&#160359;")},
        {"x-x-big5", "\x88\x62", "&#202;" + font("&#772;")},
        {"csbig5", "<a href=\"?q=\x88\x62\xA1\xFE\">", "<a href=\"?q=%88%62%A1%FE\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The expected answer starts with this same header, so the declared label must survive the
        // conversion. It stays true, as ASCII references read the same under it.
        const std::string byHeader = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=" + std::string(c.label) + "\r\n\r\n";
        EXPECT_EQ(Relay(byHeader + "<p>" + c.bytes + "</p>"), byHeader + "<p>" + c.written + "</p>");
        const std::string meta = "<meta charset=\"" + std::string(c.label) + "\"><p>";
        // Here the header names no charset, so the converter can be chosen only after the <meta>
        // in the body has been seen, and that element must come through unchanged.
        const std::string got = Relay(std::string(kHtml) + "\r\n" + meta + c.bytes + "</p>");
        EXPECT_EQ(got, std::string(kHtml) + "\r\n" + meta + c.written + "</p>");
        EXPECT_TRUE(IsAscii(got));
    }
}

TEST_F(Routing, AUtf8PageIsTheSameSplitAnywhere) {
    // Past the look of 1024 bytes, so the choice is made before the body ends.
    const std::string answer = std::string(kHtml) + "\r\n" + kUtf8Page + std::string(1030, 'x') + kUtf8Page;
    const std::string whole = Relay(answer);
    // Guards the comparisons below: without a converted character in the whole answer, every split
    // could match it and prove nothing.
    ASSERT_NE(whole.find("&#26412;"), std::string::npos);
    const std::size_t bodyAt = answer.find("<p>");
    // The cuts fall inside the status line, inside the blank line, at the body's start, after one
    // and after two bytes of the first character, around the 1024-byte look, and near the end.
    // There, size() - 8 cuts just after the last page's second character and size() - 9 cuts
    // inside it, after two of its three bytes.
    for (std::size_t at : {std::size_t{5}, bodyAt - 1, bodyAt, bodyAt + 4, bodyAt + 5, bodyAt + 1024, bodyAt + 1040,
                           answer.size() - 8, answer.size() - 9})
        ASSERT_EQ(Relay({answer.substr(0, at), answer.substr(at)}), whole) << at;
}

TEST_F(Routing, CompressedAndChunkedBodiesAreUndoneFirst) {
    const std::string page = "<p>" + std::string(3000, 'a') + "</p>";
    const std::string upper = "<P>" + std::string(3000, 'A') + "</P>";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";
    // The codings are undone from the outside in, chunks first and then compression. The x-gzip
    // case puts the coding and the length ahead of the type, so those lines arrive before the
    // relay can know that this is a text body. The chunked case has bytes after the last chunk,
    // which must not reach the browser.
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"gzip", head + "Content-Encoding: gzip\r\nContent-Length: 99\r\n\r\n" + Gzip(page)},
        {"x-gzip before the type, its length put back",
         "HTTP/1.1 200 OK\r\nContent-Encoding: x-gzip\r\nContent-Length: " + std::to_string(Gzip(page).size()) +
             "\r\nContent-Type: text/html\r\n\r\n" + Gzip(page)},
        {"deflate", head + "Content-Encoding: deflate\r\n\r\n" + testsupport::Compress(testsupport::Compression::Zlib, page)},
        {"raw deflate", head + "Content-Encoding: Deflate\r\n\r\n" + testsupport::Compress(testsupport::Compression::RawDeflate, page)},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(page, 1000) + "after the end"},
        {"chunked gzip", head + "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" + Chunked(Gzip(page), 7)},
    };
    for (const auto& c : cases) {
        const std::string got = Relay(c.answer);
        // Both branches come to the same header: the coding, chunking and length lines are gone,
        // because they described the body as it arrived and the browser gets a longer, plain one.
        std::string expected = c.name == std::string("x-gzip before the type, its length put back")
                                   ? "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + upper
                                   : head + "\r\n" + upper;
        EXPECT_EQ(got, expected) << c.name;
    }
    const std::string chunkedGzip = head + "Transfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" +
                                    Chunked(Gzip("<p>hello</p>"), 5);
    // Moves the cut through the header and the chunked body in steps of 11 bytes, so the
    // de-chunking and the decoding must both carry their state from one piece to the next.
    for (std::size_t at = 1; at < chunkedGzip.size(); at += 11)
        ASSERT_EQ(Relay({chunkedGzip.substr(0, at), chunkedGzip.substr(at)}), head + "\r\n<P>HELLO</P>") << at;
}

TEST_F(Routing, WhatIsNotOursKeepsItsEncodingAndItsChunks) {
    const std::string script = Gzip("var s = 'x';");
    // Bodies that do not enter the text pipeline, by type or by a coding that Ruv does not undo.
    // The stacked case's "zz" is not valid compressed data, so an attempt to decode it would show
    // in the result.
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"gzip JavaScript", "HTTP/1.1 200 OK\r\nContent-Type: application/javascript\r\nContent-Encoding: gzip\r\n\r\n" +
                                script},
        {"chunked image", "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              Chunked("GIF89a", 2)},
        {"stacked encodings", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                              "Content-Encoding: br\r\n\r\nzz"},
        {"a transfer coding Ruv does not undo",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\na\r\n0\r\n\r\n"},
    };
    // Header and body must match byte for byte, down to the chunk extensions and the trailer.
    for (const auto& c : cases) EXPECT_EQ(Relay(c.answer), c.answer) << c.name;
}

TEST_F(Routing, ABrokenBodyEndsTheAnswerWithWhatWasRecovered) {
    std::string text = "<p>";
    // Mixes the letters q to x with a small generator, so that gzip cannot shrink the text to
    // almost nothing and half of the stream still holds a good part of it. The shift takes the
    // generator's higher bits, since the low ones repeat quickly. The first letter is q, as 7 >>
    // 16 is 0.
    for (unsigned x = 7; text.size() < 5000; x = x * 1103515245u + 12345u) text += static_cast<char>('q' + (x >> 16) % 8);
    std::string gz = Gzip(text);
    const std::string head = std::string(kHtml) + "Content-Encoding: gzip\r\n\r\n";
    // Half of the gzip stream, then the close: what could be decoded must still be converted and
    // sent, under a header that no longer names the coding.
    const std::string truncated = Relay(head + gz.substr(0, gz.size() / 2));
    EXPECT_TRUE(truncated.starts_with(std::string(kHtml) + "\r\n<P>Q")) << truncated.substr(0, 80);
    // The two bounds together show that a real part of the 5000 bytes came through, but not the
    // whole.
    EXPECT_GT(truncated.size(), 1000u);
    EXPECT_LT(truncated.size(), 5000u);
    // Byte 20 lies past gzip's ten fixed header bytes. How much can be decoded before the damage
    // shows is not fixed, so only the header is checked.
    gz[20] = static_cast<char>(gz[20] ^ 0x55);
    EXPECT_TRUE(Relay(head + gz).starts_with(std::string(kHtml) + "\r\n"));
    // "zz" is not a hexadecimal size, so the body ends there: the chunk before it is delivered and
    // "more" is not.
    EXPECT_EQ(Relay(std::string(kHtml) + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore"),
              std::string(kHtml) + "\r\nABC");
}

TEST_F(Routing, OffTheActivePackConvertsAllCompressedPass) {
    // TearDown switches routing on again.
    SetCharsetRouting(false);
    // The declared utf-8 no longer counts: the capitals show that the page went to the active
    // pack.
    EXPECT_EQ(Relay("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>abc</p>"),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<P>ABC</P>");
    const std::string gz = std::string(kHtml) + "Content-Encoding: gzip\r\n\r\n" + Gzip("<p>abc</p>");
    // With routing off the body is not decoded, so it has to keep its Content-Encoding line too,
    // or the browser could not read it.
    EXPECT_EQ(Relay(gz), gz);
    // The chunked mend stays.
    EXPECT_EQ(Relay(std::string(kHtml) + "Transfer-Encoding: chunked\r\n\r\n" + Chunked("<p>abc</p>", 4)),
              std::string(kHtml) + "\r\n<P>ABC</P>");
}

// Bytes a socket holds: queued to send, or received and not yet read.
std::size_t Queued(int fd, unsigned long request) {
    // Starts at zero, and a negative count is raised to zero, so the cast to an unsigned size
    // cannot turn it into a huge number.
    int n = 0;
    EXPECT_EQ(::ioctl(fd, request, &n), 0);
    return static_cast<std::size_t>(std::max(n, 0));
}

// A browser that stops reading a page compressed a thousand to one holds
// the decoding up: what Ruv has decoded and not yet handed to the kernel
// stays within about a step of the decoder, however long the page. (The
// upper-casing pack keeps the page's size, so the bytes sent count it.)
TEST_F(Routing, ABrowserThatStopsReadingHoldsUpTheDecoding) {
    // Without the pauses between sends, only the full sockets can hold the relay up. Both are set
    // back at the end of the test.
    ServiceSettings unpaced;
    unpaced.sendPauseMs = 0;
    SetServiceSettings(unpaced);
    SetSendPause(0);
    // 32 MiB, far more than the sockets can hold, so the relay cannot finish while the browser is
    // not reading.
    const std::string page(32u << 20, 'a');
    const std::string header = std::string(kHtml) + "\r\n";
    const std::string answer = std::string(kHtml) + "Content-Encoding: gzip\r\n\r\n" + Gzip(page);
    // Makes sure the page really is highly compressed: the answer must stay under about 67 KB for
    // these 32 MiB.
    ASSERT_LT(answer.size() * 500, page.size());

    testsupport::TcpPair browser = testsupport::MakeTcpPair();
    testsupport::TcpPair upstream = testsupport::MakeTcpPair();
    // Small socket buffers, so that the kernel cannot hide what Ruv holds.
    const int small = 16 * 1024;
    ASSERT_EQ(::setsockopt(browser.server.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    ASSERT_EQ(::setsockopt(browser.client.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    // Written whole before the relay runs. Nothing reads from this socket yet, so the answer has
    // to fit in the buffers between the two ends.
    ASSERT_TRUE(testsupport::WriteAll(upstream.server.get(), answer));
    ::shutdown(upstream.server.get(), SHUT_WR);
    // The counter covers the whole process, earlier tests included, so only the difference from
    // this point counts.
    const std::uint64_t start = ContentDecoder::DecodedInProcess();
    // The relay needs its own thread because its send will block. It borrows this test's sockets
    // by reference, so it must be joined before they go out of scope.
    std::thread relay([&] {
        RuvBuf out = testsupport::NewRuvBuf();
        ResponseState response = testsupport::NewResponseState();
        PlainStream origin(upstream.client.get());
        ResponseRelay toBrowser(browser.server.get(), out, response);
        while (toBrowser.Step(origin) == RelayStep::More) {
        }
    });

    // Reading a first part shows that the relay is under way, so a standstill later is not one
    // that never started.
    const std::string first = testsupport::ReadExactly(browser.client.get(), header.size() + 1000);
    EXPECT_EQ(first, header + std::string(1000, 'A'));
    // Then nothing more is read: once the sockets are full the relay waits
    // in its send, and nothing moves.
    auto sample = [&] {
        // In order: bytes decoded so far, bytes in the relay's send queue, and bytes received but
        // not read by the browser.
        return std::array<std::uint64_t, 3>{ContentDecoder::DecodedInProcess() - start,
                                            Queued(browser.server.get(), SIOCOUTQ),
                                            Queued(browser.client.get(), FIONREAD)};
    };
    // The relay counts as at rest when two samples 200 ms apart are equal. `before` starts as
    // zeros, so the first comparison cannot pass by chance once anything has been decoded. The
    // loop gives up after 100 rounds, about 20 seconds.
    std::array<std::uint64_t, 3> now = sample(), before{};
    for (int i = 0; i < 100 && now != before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        before = std::exchange(now, sample());
    }
    ASSERT_EQ(now, before) << "the relay never came to rest";
    const auto [decoded, unsent, unread] = now;
    // Body bytes given to the kernel: the 1000 read above plus those in the two queues. The header
    // is taken off because the decoder never counted it.
    const std::uint64_t sent = first.size() - header.size() + unsent + unread;
    // Also keeps the unsigned subtraction below from wrapping round to a huge number.
    ASSERT_GE(decoded, sent);
    // The difference is what Ruv itself holds: decoded, but not yet taken by the kernel. Two
    // decoder steps are allowed for it.
    EXPECT_LE(decoded - sent, 2 * ContentDecoder::kStep) << decoded << " decoded, " << sent << " given to the kernel";
    // An upper bound that does not depend on the queues: less than 2 MiB of the 32 may have been
    // decoded.
    EXPECT_LT(decoded, page.size() / 16);

    // Has to come before the join: the relay is blocked in its send, and only the closed
    // connection makes that fail and ends its loop.
    browser.client.reset();  // the browser goes away; so does the relay
    relay.join();
    SetServiceSettings(ServiceSettings{});
    SetSendPause(ServiceSettings{}.sendPauseMs);
}

}  // namespace
