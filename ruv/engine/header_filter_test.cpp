#include "ruv/engine/header_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/support.h"

namespace {

// Collects the filter's output; fails every call from `failAt` appends on.
class StringOutput final : public HeaderOutput {
public:
    bool Append(std::string_view bytes) override {
        if (bytes.size() > RUVBUF_ROOM || appends++ >= failAt) return false;
        text.append(bytes);
        return true;
    }
    bool Push() override {
        ++pushes;
        return true;
    }
    void Log(const char* marker) override { log += marker; }

    std::string text;
    std::string log;
    int pushes = 0;
    int appends = 0;
    int failAt = 1 << 30;
};

struct Outcome {
    std::string text;
    std::string log;
    ContentMode mode;
    std::string body;  // the chunk's bytes after the header
    RelayTrack track;
    int32_t contentLength;
};

// Feeds `bytes` in two chunks split at `split`, as two relay steps would.
Outcome Filter(const std::string& bytes, std::size_t split, bool convertPlain = true) {
    ResponseState r = testsupport::NewResponseState();
    RelayTrack t;
    StringOutput out;
    Outcome o{};
    std::size_t from = 0;
    for (std::size_t end : {split, bytes.size()}) {
        std::span<const char> chunk(bytes.data() + from, end - from);
        HeaderProgress p = FilterHeader(chunk, r, t, convertPlain, out);
        EXPECT_TRUE(p.ok);
        EXPECT_LT(r.lineLength, RESPONSE_LINE_ROOM - 1);
        if (r.inHeader == 0) {
            o.body = std::string(chunk.data() + p.used, chunk.size() - p.used) + bytes.substr(end);
            EXPECT_EQ(out.pushes, 1);
            break;
        }
        from = end;
    }
    o.text = out.text;
    o.log = out.log;
    o.mode = r.mode;
    o.track = t;
    o.contentLength = r.contentLength;
    return o;
}

// Runs a header at every split and checks that all of them agree.
Outcome FilterEverySplit(const std::string& bytes, bool convertPlain = true) {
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
    ContentMode mode;
    std::string log;
};

TEST(FilterHeader, FiltersLengthAndTypeLinesAsTheBodyNeeds) {
    const Case cases[] = {
        {"raw body: its length moves before the type line",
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
    Outcome o = FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<b>x</b>\r\n\r\n");
    EXPECT_EQ(o.body, "<b>x</b>\r\n\r\n");
}

TEST(FilterHeader, KnowsTheAnnouncedLengthInAnySpelling) {
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n").track.bodyLength, 42);
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nCONTENT-LENGTH:  7 \r\n\r\n").track.bodyLength, 7);
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: 2147483648\r\n\r\n").track.bodyLength, -1);
    EXPECT_EQ(FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n").track.bodyLength, -1);
    // The last length line counts.
    Outcome last = FilterEverySplit("HTTP/1.0 200 OK\r\nContent-Length: 3\r\nContent-Length: x\r\n\r\n");
    EXPECT_EQ(last.track.bodyLength, -1);
    EXPECT_FALSE(last.track.lengthSeen);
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
    // The over-long length line could not be read whole: no length is known.
    EXPECT_EQ(o.track.bodyLength, -1);
    EXPECT_EQ(o.body, "body");
}

TEST(FilterHeader, ReportsAFailedOutputAtOnce) {
    for (int failAt = 0; failAt < 3; ++failAt) {
        ResponseState r = testsupport::NewResponseState();
        RelayTrack t;
        StringOutput out;
        out.failAt = failAt;
        const std::string header =
            "HTTP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Type: image/gif\r\n\r\nx";
        EXPECT_FALSE(FilterHeader(header, r, t, true, out).ok) << failAt;
    }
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
    EXPECT_EQ(StatusCode("HTTP/1.0 200\r\n"), 200);
    EXPECT_EQ(StatusCode("HTTP/1.0 30x OK\r\n"), 0);
    EXPECT_EQ(StatusCode("Location: http://a/\r\n"), 0);
    EXPECT_EQ(StatusCode("HTTP/1.0 3"), 0);
}

}  // namespace
