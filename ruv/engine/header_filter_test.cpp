#include "ruv/engine/header_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/support.h"

namespace {

struct Outcome {
    std::string text;  // the held lines, as the browser would get them
    std::string log;
    ContentMode mode;
    std::string body;  // the chunk's bytes after the header
    HeaderFacts facts;
    int32_t contentLength;
};

// Feeds `bytes` in two chunks split at `split`, as two relay steps would.
Outcome Filter(const std::string& bytes, std::size_t split, bool convertPlain = true) {
    ResponseState r = testsupport::NewResponseState();
    HeaderFilter filter;
    Outcome o{};
    std::size_t from = 0;
    for (std::size_t end : {split, bytes.size()}) {
        std::span<const char> chunk(bytes.data() + from, end - from);
        HeaderProgress p = filter.Take(chunk, r, convertPlain);
        EXPECT_TRUE(p.ok);
        EXPECT_LT(r.lineLength, RESPONSE_LINE_ROOM - 1);
        if (r.inHeader == 0) {
            o.body = std::string(chunk.data() + p.used, chunk.size() - p.used) + bytes.substr(end);
            break;
        }
        from = end;
    }
    for (const HeldHeader::Item& item : filter.held().items) {
        if (item.log != nullptr)
            o.log += item.log;
        else
            o.text += item.bytes;
    }
    o.mode = filter.facts().Mode();
    o.facts = filter.facts();
    o.contentLength = r.contentLength;
    return o;
}

// Runs a header at every split and checks that all of them agree.
Outcome FilterEverySplit(const std::string& bytes, bool convertPlain = true) {
    // The reference run has the whole input in its first chunk. The track and contentLength are
    // not compared below, so tests that read them see this run's values.
    Outcome whole = Filter(bytes, bytes.size(), convertPlain);
    for (std::size_t split = 0; split < bytes.size(); ++split) {
        Outcome o = Filter(bytes, split, convertPlain);
        EXPECT_EQ(o.text, whole.text) << "split " << split;
        EXPECT_EQ(o.log, whole.log) << "split " << split;
        EXPECT_EQ(o.mode, whole.mode) << "split " << split;
        EXPECT_EQ(o.body, whole.body) << "split " << split;
    }
    return whole;
}

struct Case {
    const char* name;
    std::string upstream;
    bool convertPlain;
    std::string browser;
    // Separate from the log: the marker follows the declared type, the mode what is done with the
    // body. Compressed HTML logs HTML and is still CONTENT_RAW.
    ContentMode mode;
    std::string log;
};

TEST(FilterHeader, FiltersLengthAndTypeLinesAsTheBodyNeeds) {
    const Case cases[] = {
        {"raw body: its Content-Length moves before the Content-Type",
         "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nServer: x\r\nContent-Type: image/gif\r\n\r\nGIF", true,
         "HTTP/1.0 200 OK\r\nServer: x\r\nContent-Length: 1234\r\nContent-Type: image/gif\r\n\r\n", CONTENT_RAW, ""},
        {"html body: no length at all",
         "HTTP/1.0 200 OK\r\nContent-Length: 1234\r\nServer: x\r\nContent-Type: text/html\r\n\r\n<p>", true,
         "HTTP/1.0 200 OK\r\nServer: x\r\nContent-Type: text/html\r\n\r\n", CONTENT_HTML, "*** HTML ***\n"},
        {"the first nine bytes of the type decide",
         "HTTP/1.0 200 OK\r\nContent-type: text/html; charset=Shift_JIS\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-type: text/html; charset=Shift_JIS\r\n\r\n", CONTENT_HTML, "*** HTML ***\n"},
        {"other spellings of the names are ordinary lines",
         "HTTP/1.0 200 OK\r\nContent-length: 5\r\ncontent-length: 5\r\nCONTENT-TYPE: text/html\r\n"
         "content-type: text/html\r\n\r\n",
         true, "HTTP/1.0 200 OK\r\ncontent-length: 5\r\nCONTENT-TYPE: text/html\r\ncontent-type: text/html\r\n\r\n",
         CONTENT_RAW, ""},
        {"plain text converted", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", CONTENT_PLAIN, "*** PLAIN ***\n"},
        {"plain text relayed when the setting is off",
         "HTTP/1.0 200 OK\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n\r\n", false,
         "HTTP/1.0 200 OK\r\nContent-Length: 9\r\nContent-Type: text/plain\r\n\r\n", CONTENT_RAW, "*** PLAIN ***\n"},
        {"a length that comes after the type is never announced",
         "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 5\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n", CONTENT_RAW, ""},
        {"a length that cannot be read is never announced",
         "HTTP/1.0 200 OK\r\nContent-Length: 12ab\r\nContent-Type: image/gif\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n", CONTENT_RAW, ""},
        {"compressed html is relayed unchanged (encoding first)",
         "HTTP/1.0 200 OK\r\nContent-Length: 7\r\nContent-Encoding: gzip\r\nContent-Type: text/html\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 7\r\nContent-Type: text/html\r\n\r\n",
         CONTENT_RAW, "*** HTML ***\n"},
        {"compressed html is relayed unchanged (encoding last)",
         "HTTP/1.0 200 OK\r\nContent-Length: 7\r\nContent-Type: text/html\r\ncontent-encoding: br\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\ncontent-encoding: br\r\n\r\n", CONTENT_RAW,
         "*** HTML ***\n"},
        {"the identity encoding is no encoding",
         "HTTP/1.0 200 OK\r\nContent-Encoding: Identity \r\nContent-Type: text/plain\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-Encoding: Identity \r\nContent-Type: text/plain\r\n\r\n", CONTENT_PLAIN,
         "*** PLAIN ***\n"},
        {"bare line feeds end lines and the header",
         "HTTP/1.0 200 OK\nContent-Length: 3\nContent-Type: application/x\n\nabc", true,
         "HTTP/1.0 200 OK\nContent-Length: 3\r\nContent-Type: application/x\n\n", CONTENT_RAW, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = FilterEverySplit(c.upstream, c.convertPlain);
        EXPECT_EQ(o.text, c.browser);
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.log, c.log);
    }
}

TEST(FilterHeader, LeavesTheBytesAfterTheEmptyLineAsBody) {
    // The body contains another empty line; only the first one may end the header.
    Outcome o = FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n\r\n");
    EXPECT_EQ(o.body, "<b>x</b>\r\n\r\n");
}

TEST(FilterHeader, KnowsTheAnnouncedLengthInAnySpelling) {
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n").facts.length, 42);
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nCONTENT-LENGTH:  7 \r\n\r\n").facts.length, 7);
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: 2147483648\r\n\r\n").facts.length, -1);
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n").facts.length, -1);
    // The last Content-Length header field counts.
    Outcome last = FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: x\r\n\r\n");
    EXPECT_EQ(last.facts.length, -1);
    EXPECT_FALSE(last.facts.lengthSeen);
    EXPECT_EQ(last.contentLength, 0);
}

TEST(FilterHeader, PassesLongLinesWholeJudgedByTheirStart) {
    const std::string longValue(1200, 'v');
    const std::string header = "HTTP/1.0 200 OK\r\nX-Long: " + longValue +
                               "\r\nContent-Length: " + std::string(600, '0') + "5\r\n" +
                               "Content-Type: text/html; " + longValue + "\r\n" +
                               std::string(514, 'y') + "\r\n\r\nbody";
    Outcome o = FilterEverySplit(header);
    EXPECT_EQ(o.text, "HTTP/1.0 200 OK\r\nX-Long: " + longValue + "\r\nContent-Type: text/html; " + longValue +
                          "\r\n" + std::string(514, 'y') + "\r\n\r\n");
    EXPECT_EQ(o.mode, CONTENT_HTML);
    // The over-long Content-Length could not be read whole: no length is known.
    EXPECT_EQ(o.facts.length, -1);
    EXPECT_EQ(o.body, "body");
}

// What each held line is and what the header says of the body, read once
// by the filter for the relay; an over-long line's facts come from its whole
// text, its fate from its start.
TEST(FilterHeader, RecordsEachLinesKindAndTheHeadersFacts) {
    using K = LineKind;
    const std::string blanks(600, ' ');
    const std::string header = "HTTP/1.1 302 Found\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"
                               "Content-Type: text/html; " + blanks + "charset=EUC-JP\r\nLocation: https://a/\r\n"
                               "Strict-Transport-Security: max-age=1\r\ncontent-type: text/plain\r\n"
                               "Content-Encoding: identity" + blanks + "\r\ncontent-length: 4\r\nX: y\r\n\r\n";
    ResponseState r = testsupport::NewResponseState();
    HeaderFilter filter;
    ASSERT_TRUE(filter.Take(header, r, true).ok);
    ASSERT_EQ(r.inHeader, 0);
    std::vector<K> kinds;
    for (const HeldHeader::Item& item : filter.held().items)
        if (item.log == nullptr) kinds.push_back(item.kind);
    EXPECT_EQ(kinds, (std::vector<K>{K::Other, K::Encoding, K::Transfer, K::HtmlType, K::Location,
                                     K::StrictTransportSecurity, K::UnreadType, K::Other, K::Length, K::Other,
                                     K::Other}));
    const HeaderFacts& f = filter.facts();
    EXPECT_EQ(f.status, 302);
    EXPECT_EQ(f.typeMode, CONTENT_HTML);
    EXPECT_EQ(f.textType, "text/html; " + blanks + "charset=EUC-JP");
    // The over-long identity could not be read whole when its fate was
    // decided: the body goes unchanged; as a content coding it counts not.
    EXPECT_TRUE(f.encoded);
    EXPECT_EQ(f.Mode(), CONTENT_RAW);
    EXPECT_EQ(f.codings, 1);
    EXPECT_EQ(f.coding, "gzip");
    EXPECT_EQ(f.transfers, 1);
    EXPECT_EQ(f.transfer, "chunked");
    EXPECT_EQ(f.BodyFraming(), Framing::Chunked);
    EXPECT_EQ(f.length, 4);
    EXPECT_FALSE(f.lengthSeen);

    // The status is the first held line's, even when that is none.
    ResponseState noStatus = testsupport::NewResponseState();
    HeaderFilter other;
    ASSERT_TRUE(other.Take("Content-Length: 3\r\nX: HTTP/1.0 200 OK\r\n\r\n", noStatus, true).ok);
    EXPECT_EQ(other.facts().status, 0);
    EXPECT_TRUE(other.facts().lengthSeen);
    EXPECT_EQ(other.facts().announced, 3);
    EXPECT_EQ(other.facts().BodyFraming(), Framing::Length);
}

TEST(FilterHeader, KnowsWhatEndsTheMessageBody) {
    const struct {
        std::string fields;
        Framing framing;
    } cases[] = {
        {"", Framing::UntilClose},
        {"Content-Length: 5\r\n", Framing::Length},
        {"Transfer-Encoding: Chunked \r\nContent-Length: 5\r\n", Framing::Chunked},
        {"Transfer-Encoding: gzip, chunked\r\n", Framing::Unknown},
        {"Transfer-Encoding: chunked\r\ntransfer-encoding: chunked\r\n", Framing::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterEverySplit("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n").facts.BodyFraming(), c.framing)
            << c.fields;
    }
}

TEST(FilterHeader, StopsAHeaderPastTheRoomItIsHeldIn) {
    const std::string line = "X-Pad: " + std::string(1000, 'p') + "\r\n";
    std::string header = "HTTP/1.0 200 OK\r\n";
    while (header.size() <= HeldHeader::kRoom) header += line;
    ResponseState r = testsupport::NewResponseState();
    HeaderFilter filter;
    EXPECT_FALSE(filter.Take(header, r, true).ok);
    EXPECT_TRUE(filter.held().tooLarge);
    // A header just within the room is whole.
    ResponseState fits = testsupport::NewResponseState();
    HeaderFilter roomy;
    const std::string within = "HTTP/1.0 200 OK\r\n" + std::string(HeldHeader::kRoom - 21, 'x') + "\r\n\r\n";
    EXPECT_TRUE(roomy.Take(within, fits, true).ok);
    EXPECT_EQ(fits.inHeader, 0);
}

// What a browser that sees only http:// needs of a TLS origin's cookies.
TEST(WithoutSecure, DropsOnlySetCookieLinesSecureAttributes) {
    struct CookieCase {
        std::string_view line;
        std::optional<std::string_view> result;
    };
    const CookieCase cases[] = {
        {"Set-Cookie: id=1; Secure; Path=/\r\n", "Set-Cookie: id=1; Path=/\r\n"},
        {"set-cookie: id=1;secure\n", "set-cookie: id=1\n"},
        {"Set-Cookie: id=1; Path=/; SECURE ; HttpOnly\r\n", "Set-Cookie: id=1; Path=/; HttpOnly\r\n"},
        {"Set-Cookie: id=1; Secure; secure\r\n", "Set-Cookie: id=1\r\n"},
        // The cookie itself, values and other attributes that merely say "secure" stay.
        {"Set-Cookie: secure=1; Path=/\r\n", std::nullopt},
        {"Set-Cookie: id=secure; Path=/secure\r\n", std::nullopt},
        {"Set-Cookie: id=1; SecureX\r\n", std::nullopt},
        {"X-Set-Cookie: id=1; Secure\r\n", std::nullopt},
        {"Cookie: id=1; Secure\r\n", std::nullopt},
    };
    for (const CookieCase& c : cases) {
        std::optional<std::string> got = WithoutSecure(c.line);
        EXPECT_EQ(got.has_value(), c.result.has_value()) << c.line;
        if (got && c.result) {
            EXPECT_EQ(*got, *c.result);
        }
    }
}

TEST(StatusCode, ReadsTheThreeDigitsOfAStatusLine) {
    EXPECT_EQ(StatusCode("HTTP/1.1 301 Moved Permanently\r\n"), 301);
    // The reason phrase may be missing. A code that is not three digits gives 0 and not its
    // readable part: "30x" is not 30, and a line cut off after "3" is not 3.
    EXPECT_EQ(StatusCode("HTTP/1.0 200\r\n"), 200);
    EXPECT_EQ(StatusCode("HTTP/1.0 30x OK\r\n"), 0);
    EXPECT_EQ(StatusCode("Location: http://a/\r\n"), 0);
    EXPECT_EQ(StatusCode("HTTP/1.0 3"), 0);
}

}  // namespace
