#include "ruv/engine/request_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RequestLineReader, TakesTheLineUpToItsLineEndAcrossAnySplit) {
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

TEST(RequestLineReader, Accepts2047BytesAndLineEndButNot2048WithoutOne) {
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

struct ParseCase {
    const char* line;
    bool accepted;
    const char* host;
    const char* port;
    const char* path;
};

TEST(ParseRequestLine, SplitsHostPortAndPathOrRefuses) {
    const std::string host255(255, 'h');
    const std::string host256(256, 'h');
    const std::string long255 = "GET http://" + host255 + "/ HTTP/1.0\r\n";
    const std::string long256 = "GET http://" + host256 + "/ HTTP/1.0\r\n";
    const ParseCase cases[] = {
        {"GET http://server1/a/b.html?x=1 HTTP/1.1\r\n", true, "server1", "80", "/a/b.html?x=1"},
        {"HEAD http://server1:8080/ HTTP/1.0\r\n", true, "server1", "8080", "/"},
        {"POST http://10.1.2.3/form HTTP/1.0\n", true, "10.1.2.3", "80", "/form"},
        {"GET http://localhost:8000/docs/ HTTP/1.0\r\n", true, "localhost", "8000", "/docs/"},
        // Lines without a path, without a version, or without both.
        {"GET http://server1 HTTP/1.0\r\n", true, "server1", "80", "/"},
        {"GET http://server1:81/x\r\n", true, "server1", "81", "/x"},
        {"GET http://server1\r\n", true, "server1", "80", "/"},
        {"GET http://server1/x/y HTTP/1.0 extra\r\n", true, "server1", "80", "/x/y"},
        {"GET http://server1:80a/ HTTP/1.0\r\n", true, "server1", "80a", "/"},
        {long255.c_str(), true, host255.c_str(), "80", "/"},
        {"GET http://h:1234567/ HTTP/1.0\r\n", true, "h", "1234567", "/"},
        // A bracketed IPv6 address keeps its brackets; its colons are no port.
        {"GET http://[::1]:8080/x HTTP/1.0\r\n", true, "[::1]", "8080", "/x"},
        {"GET http://[fd77::1]/ HTTP/1.0\r\n", true, "[fd77::1]", "80", "/"},
        {"GET http://[::ffff:127.0.0.1] HTTP/1.0\r\n", true, "[::ffff:127.0.0.1]", "80", "/"},
        // Refused: other methods and schemes, empty or over-long parts.
        {"CONNECT server1:443 HTTP/1.0\r\n", false, "", "", ""},
        {"PUT http://server1/ HTTP/1.0\r\n", false, "", "", ""},
        {"OPTIONS http://server1/ HTTP/1.0\r\n", false, "", "", ""},
        {"get http://server1/ HTTP/1.0\r\n", false, "", "", ""},
        {"GET https://server1/ HTTP/1.0\r\n", false, "", "", ""},
        {"GET /a HTTP/1.0\r\n", false, "", "", ""},
        {"GET HTTP://server1/ HTTP/1.0\r\n", false, "", "", ""},
        {"GET http:///a HTTP/1.0\r\n", false, "", "", ""},
        {"GET http:// HTTP/1.0\r\n", false, "", "", ""},
        {"GET http://:80/ HTTP/1.0\r\n", false, "", "", ""},
        {"GET http://server1:/ HTTP/1.0\r\n", false, "", "", ""},
        {long256.c_str(), false, "", "", ""},
        {"GET http://h:12345678/ HTTP/1.0\r\n", false, "", "", ""},
    };
    for (const ParseCase& c : cases) {
        auto target = ParseRequestLine(c.line);
        ASSERT_EQ(target.has_value(), c.accepted) << c.line;
        if (!target) continue;
        EXPECT_EQ(target->host, c.host) << c.line;
        EXPECT_EQ(target->port, c.port) << c.line;
        EXPECT_EQ(target->path, c.path) << c.line;
    }
}

// Where Ruv fetches https:// origins, their URLs are taken too, with 443
// as their port; the origin still gets the origin form.
TEST(ParseRequestLine, TakesHttpsUrlsOnlyWhenAsked) {
    const ParseCase cases[] = {
        {"GET https://server1/a HTTP/1.1\r\n", true, "server1", "443", "/a"},
        {"HEAD https://server1:8443 HTTP/1.0\r\n", true, "server1", "8443", "/"},
        {"POST https://server1/f HTTP/1.0\r\n", true, "server1", "443", "/f"},
        {"GET http://server1/a HTTP/1.1\r\n", true, "server1", "80", "/a"},
        {"GET HTTPS://server1/ HTTP/1.0\r\n", false, "", "", ""},
        {"PUT https://server1/ HTTP/1.0\r\n", false, "", "", ""},
        {"GET https:///a HTTP/1.0\r\n", false, "", "", ""},
    };
    for (const ParseCase& c : cases) {
        auto target = ParseRequestLine(c.line, true);
        ASSERT_EQ(target.has_value(), c.accepted) << c.line;
        if (!target) continue;
        EXPECT_EQ(target->https, std::string_view(c.line).find("https") != std::string_view::npos) << c.line;
        EXPECT_EQ(target->host, c.host) << c.line;
        EXPECT_EQ(target->port, c.port) << c.line;
        EXPECT_EQ(target->path, c.path) << c.line;
        EXPECT_TRUE(RewriteRequestLine(*target, false).starts_with(std::string(target->method->replacement) + c.path));
    }
}

TEST(ParseRequestLine, RefusesAZeroByteAndALongPathOnlyPastItsRoom) {
    using namespace std::string_literals;
    EXPECT_FALSE(ParseRequestLine("GET http://a\0b/ HTTP/1.0\r\n"s));
    EXPECT_FALSE(ParseRequestLine("GET http://a/\0 HTTP/1.0\r\n"s));

    // The longest line there is holds a path well inside the path's room.
    std::string line = "GET http://h/" + std::string(2047 - 24, 'p') + " HTTP/1.0\r\n";
    ASSERT_EQ(line.size(), 2047u);
    auto target = ParseRequestLine(line);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path.size(), 2047u - 24 + 1);
}

TEST(RewriteRequestLine, WritesTheOriginFormOrTheProxyFormWithItsPort) {
    auto get = ParseRequestLine("GET http://server1/a/b.html?x=1 HTTP/1.1\r\n");
    ASSERT_TRUE(get);
    EXPECT_EQ(RewriteRequestLine(*get, false), "GET /a/b.html?x=1 HTTP/1.0\r\n");
    EXPECT_EQ(RewriteRequestLine(*get, true), "GET http://server1:80/a/b.html?x=1 HTTP/1.0\r\n");

    auto head = ParseRequestLine("HEAD http://server1:8080 HTTP/1.1\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(RewriteRequestLine(*head, false), "HEAD / HTTP/1.0\r\n");
    EXPECT_EQ(RewriteRequestLine(*head, true), "HEAD http://server1:8080/ HTTP/1.0\r\n");

    auto post = ParseRequestLine("POST http://h/f\r\n");
    ASSERT_TRUE(post);
    EXPECT_EQ(RewriteRequestLine(*post, false), "POST /f HTTP/1.0\r\n");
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
