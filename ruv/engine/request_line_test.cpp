#include "ruv/engine/request_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RequestLineReader, TakesTheLineToItsEndAcrossAnySplit) {
    const std::string chunkBytes = "GET http://h/a HTTP/1.0\r\nHost: h\r\n\r\n";
    const std::size_t lineEnd = chunkBytes.find('\n') + 1;
    for (std::size_t split = 0; split <= lineEnd; ++split) {
        RequestLineReader reader;
        auto first = reader.Take({chunkBytes.data(), split});
        if (split < lineEnd) {
            ASSERT_EQ(first.state, RequestLineReader::State::NeedMore) << split;
            auto second = reader.Take({chunkBytes.data() + split, chunkBytes.size() - split});
            ASSERT_EQ(second.state, RequestLineReader::State::Complete) << split;
            EXPECT_EQ(second.used, lineEnd - split) << split;
        } else {
            ASSERT_EQ(first.state, RequestLineReader::State::Complete);
        }
        EXPECT_EQ(reader.line(), chunkBytes.substr(0, lineEnd)) << split;
    }
}

TEST(RequestLineReader, Takes2047BytesAndEndNot2048WithoutOne) {
    RequestLineReader fits;
    std::string line(2047, 'x');
    line += '\n';
    EXPECT_EQ(fits.Take(line).state, RequestLineReader::State::Complete);
    EXPECT_EQ(fits.line().size(), 2048u);

    RequestLineReader tooLong;
    std::string noEnd(2047, 'x');
    EXPECT_EQ(tooLong.Take(noEnd).state, RequestLineReader::State::NeedMore);
    EXPECT_EQ(tooLong.Take("x\n").state, RequestLineReader::State::TooLong);
}

constexpr LineVerdict kOk = LineVerdict::Accepted;
constexpr LineVerdict kNoWord = LineVerdict::Refused;
constexpr LineVerdict kBad = LineVerdict::BadRequest;

struct ParseCase {
    std::string line;
    LineVerdict verdict;
    const char* host = "";
    const char* port = "";
    const char* path = "";
};

void ExpectParses(const ParseCase& c, bool acceptHttps) {
    ParsedRequestLine parsed = ParseRequestLine(c.line, acceptHttps);
    ASSERT_EQ(parsed.verdict, c.verdict) << c.line;
    if (parsed.verdict == kBad) {
        EXPECT_FALSE(parsed.why.empty()) << c.line;
    }
    if (parsed.verdict != kOk) return;
    EXPECT_EQ(parsed.target.host, c.host) << c.line;
    EXPECT_EQ(parsed.target.port, c.port) << c.line;
    EXPECT_EQ(parsed.target.path, c.path) << c.line;
}

TEST(ParseRequestLine, SplitsHostPortPathOrFindsItBad) {
    using namespace std::string_literals;
    // The longest name there is (labels of 63 bytes, 253 in all), and a
    // host past the room Ruv gives one.
    const std::string label(63, 'h');
    const std::string host253 = label + "." + label + "." + label + "." + std::string(61, 'h');
    const std::string host256(256, 'h');
    const ParseCase cases[] = {
        {"GET http://server1/a/b.html?x=1 HTTP/1.1\r\n", kOk, "server1", "80", "/a/b.html?x=1"},
        {"HEAD http://server1:8080/ HTTP/1.0\r\n", kOk, "server1", "8080", "/"},
        {"POST http://10.1.2.3/form HTTP/1.0\n", kOk, "10.1.2.3", "80", "/form"},
        {"GET http://localhost:8000/docs/ HTTP/1.0\r\n", kOk, "localhost", "8000", "/docs/"},
        // Lines without a path, without a version, or without both.
        {"GET http://server1 HTTP/1.0\r\n", kOk, "server1", "80", "/"},
        {"GET http://server1:81/x\r\n", kOk, "server1", "81", "/x"},
        {"GET http://server1\r\n", kOk, "server1", "80", "/"},
        {"GET http://server1/x/y HTTP/1.0 extra\r\n", kOk, "server1", "80", "/x/y"},
        {"GET http://" + host253 + "/ HTTP/1.0\r\n", kOk, host253.c_str(), "80", "/"},
        {"GET http://" + std::string(64, 'h') + "/ HTTP/1.0\r\n", kBad},
        {"GET http://h:1234567/ HTTP/1.0\r\n", kOk, "h", "1234567", "/"},
        // The authority ends at a query or a fragment too; the fragment stays home.
        {"GET http://host?x HTTP/1.0\r\n", kOk, "host", "80", "/?x"},
        {"GET http://host/a?b#frag HTTP/1.0\r\n", kOk, "host", "80", "/a?b"},
        // The path goes on as the browser wrote it, bytes of old code pages included.
        {"GET http://h/\x82\xa0?q=\x93\xfa|^ HTTP/1.0\r\n", kOk, "h", "80", "/\x82\xa0?q=\x93\xfa|^"},
        // Hosts in one form: lower case, an A-label for Unicode or escapes.
        {"GET http://Server1.EXAMPLE/ HTTP/1.0\r\n", kOk, "server1.example", "80", "/"},
        {"GET http://\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.jp/ HTTP/1.0\r\n", kOk, "xn--wgv71a119e.jp", "80", "/"},
        {"GET http://%E6%97%A5%E6%9C%AC%E8%AA%9E.jp/ HTTP/1.0\r\n", kOk, "xn--wgv71a119e.jp", "80", "/"},
        // The lenient dotted forms are the address parser's to judge later.
        {"GET http://127.1/ HTTP/1.0\r\n", kOk, "127.1", "80", "/"},
        {"GET http://3server/ HTTP/1.0\r\n", kOk, "3server", "80", "/"},
        // A bracketed IPv6 address keeps its brackets; its colons are no port.
        {"GET http://[::1]:8080/x HTTP/1.0\r\n", kOk, "[::1]", "8080", "/x"},
        {"GET http://[FD77::1]/ HTTP/1.0\r\n", kOk, "[fd77::1]", "80", "/"},
        {"GET http://[::ffff:127.0.0.1] HTTP/1.0\r\n", kOk, "[::ffff:127.0.0.1]", "80", "/"},
        // Closed without a word: other methods and schemes, empty or over-long parts.
        {"CONNECT server1:443 HTTP/1.0\r\n", kNoWord},
        {"PUT http://server1/ HTTP/1.0\r\n", kNoWord},
        {"OPTIONS http://server1/ HTTP/1.0\r\n", kNoWord},
        {"get http://server1/ HTTP/1.0\r\n", kNoWord},
        {"GET https://server1/ HTTP/1.0\r\n", kNoWord},
        {"GET /a HTTP/1.0\r\n", kNoWord},
        {"GET HTTP://server1/ HTTP/1.0\r\n", kNoWord},
        {"GET http:///a HTTP/1.0\r\n", kNoWord},
        {"GET http:// HTTP/1.0\r\n", kNoWord},
        {"GET http://:80/ HTTP/1.0\r\n", kNoWord},
        {"GET http://server1:/ HTTP/1.0\r\n", kNoWord},
        {"GET http://" + host256 + "/ HTTP/1.0\r\n", kNoWord},
        {"GET http://h:12345678/ HTTP/1.0\r\n", kNoWord},
        // Bad requests: a user part, a port that is no number, a host that is none, control bytes.
        {"GET http://foo@127.0.0.1:6379/ HTTP/1.0\r\n", kBad},
        {"GET http://user:pw@host/ HTTP/1.0\r\n", kBad},
        {"GET http://@host/ HTTP/1.0\r\n", kBad},
        {"GET http://evil\\@127.0.0.1/ HTTP/1.0\r\n", kBad},
        {"GET http://server1:80a/ HTTP/1.0\r\n", kBad},
        {"GET http://h:80abc/ HTTP/1.0\r\n", kBad},
        {"GET http://h:-80/ HTTP/1.0\r\n", kBad},
        {"GET http://a..b/ HTTP/1.0\r\n", kBad},
        {"GET http://a%20b/ HTTP/1.0\r\n", kBad},
        {"GET http://a%2Fb/ HTTP/1.0\r\n", kBad},
        {"GET http://%zz/ HTTP/1.0\r\n", kBad},
        {"GET http://\xff\xfe/ HTTP/1.0\r\n", kBad},
        {"GET http://[v1.x]/ HTTP/1.0\r\n", kBad},
        {"GET http://[::1/ HTTP/1.0\r\n", kBad},
        {"GET http://h/a\rb HTTP/1.0\r\n", kBad},
        {"GET http://h\r/ HTTP/1.0\r\n", kBad},
        {"GET http://a\0b/ HTTP/1.0\r\n"s, kBad},
        {"GET http://a/\0 HTTP/1.0\r\n"s, kBad},
        {"GET http://a/\x1b[2J HTTP/1.0\r\n", kBad},
        {"GET http://a/ HTTP/1.0\x01\r\n", kBad},
    };
    for (const ParseCase& c : cases) ExpectParses(c, false);
}

// Where Ruv fetches https:// origins, their URLs are taken too, with 443
// as their port; the origin still gets the origin form.
TEST(ParseRequestLine, TakesHttpsUrlsOnlyWhenAsked) {
    const ParseCase cases[] = {
        {"GET https://server1/a HTTP/1.1\r\n", kOk, "server1", "443", "/a"},
        {"HEAD https://server1:8443 HTTP/1.0\r\n", kOk, "server1", "8443", "/"},
        {"POST https://server1/f HTTP/1.0\r\n", kOk, "server1", "443", "/f"},
        {"GET http://server1/a HTTP/1.1\r\n", kOk, "server1", "80", "/a"},
        {"GET HTTPS://server1/ HTTP/1.0\r\n", kNoWord},
        {"PUT https://server1/ HTTP/1.0\r\n", kNoWord},
        {"GET https:///a HTTP/1.0\r\n", kNoWord},
        {"GET https://u@server1/ HTTP/1.0\r\n", kBad},
    };
    for (const ParseCase& c : cases) {
        ExpectParses(c, true);
        ParsedRequestLine parsed = ParseRequestLine(c.line, true);
        if (parsed.verdict != kOk) continue;
        EXPECT_EQ(parsed.target.https, c.line.find("https") != std::string::npos) << c.line;
        EXPECT_TRUE(RewriteRequestLine(parsed.target, false)
                        .starts_with(std::string(parsed.target.method->replacement) + c.path));
    }
}

TEST(ParseRequestLine, HeadersFollowOrNotAndPathsToItsRoom) {
    EXPECT_TRUE(ParseRequestLine("GET http://h/ HTTP/1.0\r\n").target.versioned);
    EXPECT_TRUE(ParseRequestLine("GET http://h/ HTTP/1.1 x\r\n").target.versioned);
    EXPECT_FALSE(ParseRequestLine("GET http://h/\r\n").target.versioned);
    EXPECT_FALSE(ParseRequestLine("GET http://h/ junk\r\n").target.versioned);

    // The longest line there is holds a path well inside the path's room.
    std::string line = "GET http://h/" + std::string(2047 - 24, 'p') + " HTTP/1.0\r\n";
    ASSERT_EQ(line.size(), 2047u);
    ParsedRequestLine parsed = ParseRequestLine(line);
    ASSERT_EQ(parsed.verdict, kOk);
    EXPECT_EQ(parsed.target.path.size(), 2047u - 24 + 1);
}

TEST(RewriteRequestLine, WritesOriginFormOrProxyFormWithPort) {
    auto get = ParseRequestLine("GET http://server1/a/b.html?x=1 HTTP/1.1\r\n");
    ASSERT_EQ(get.verdict, kOk);
    EXPECT_EQ(RewriteRequestLine(get.target, false), "GET /a/b.html?x=1 HTTP/1.0\r\n");
    EXPECT_EQ(RewriteRequestLine(get.target, true), "GET http://server1:80/a/b.html?x=1 HTTP/1.0\r\n");

    auto head = ParseRequestLine("HEAD http://server1:8080 HTTP/1.1\r\n");
    ASSERT_EQ(head.verdict, kOk);
    EXPECT_EQ(RewriteRequestLine(head.target, false), "HEAD / HTTP/1.0\r\n");
    EXPECT_EQ(RewriteRequestLine(head.target, true), "HEAD http://server1:8080/ HTTP/1.0\r\n");

    auto post = ParseRequestLine("POST http://h/f\r\n");
    ASSERT_EQ(post.verdict, kOk);
    EXPECT_EQ(RewriteRequestLine(post.target, false), "POST /f HTTP/1.0\r\n");

    // The upstream proxy is asked for the host in its one form, never as the browser spelled it.
    auto idn = ParseRequestLine("GET http://%E6%97%A5%E6%9C%AC%E8%AA%9E.JP/ HTTP/1.0\r\n");
    ASSERT_EQ(idn.verdict, kOk);
    EXPECT_EQ(RewriteRequestLine(idn.target, true), "GET http://xn--wgv71a119e.jp:80/ HTTP/1.0\r\n");
}

TEST(IsLocalHost, CountsEveryHostThatBeginsWithLocalhost) {
    EXPECT_TRUE(IsLocalHost("localhost"));
    EXPECT_TRUE(IsLocalHost("localhost.example"));
    EXPECT_FALSE(IsLocalHost("Localhost"));
    EXPECT_FALSE(IsLocalHost("127.0.0.1"));
}

TEST(PortNumber, TakesLeadingDigitsInTheRangeOfAPort) {
    const std::pair<const char*, int> cases[] = {
        {"80", 80},       {"8080", 8080}, {"80a", 80},    {"00080", 80},  {"1", 1},
        {"65535", 65535}, {"65536", -1},  {"65616", -1},  {"0", -1},      {"", -1},
        {"abc", -1},      {"-80", -1},    {"99999999999", -1}, {"999999999", -1},
    };
    for (auto [text, expected] : cases) {
        auto port = PortNumber(text);
        EXPECT_EQ(port ? static_cast<int>(*port) : -1, expected) << text;
    }
}

}  // namespace
