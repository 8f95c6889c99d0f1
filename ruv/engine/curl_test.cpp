// curl as the browser: a real HTTP client set to use the proxy with -x.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/origin.h"
#include "testsupport/process.h"
#include "testsupport/proxy_fixture.h"

namespace {
using testsupport::Origin;

// Each test starts an origin with a canned answer, runs curl against it through the proxy at
// proxyPort, and compares curl's whole output, then in two of them the request the origin
// received.
class CurlTest : public ProxyTest {
protected:
    // curl's --max-time only keeps a broken run from hanging the suite.
    testsupport::RunResult Curl(std::uint16_t originPort, const char* path, std::vector<std::string> extra = {}) {
        // With --include the response header is part of the output, so one string comparison
        // covers the status line, the header and the body.
        std::vector<std::string> argv = {"curl", "--silent", "--show-error", "--include", "--max-time", "30",
                                         "--noproxy", "", "--proxy", "http://127.0.0.1:" + std::to_string(proxyPort)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(Url(originPort, path));
        return testsupport::RunProgram(argv);
    }
};

TEST_F(CurlTest, FetchesAConvertedPageWithItsHeaderFiltered) {
    Origin origin("HTTP/1.0 200 OK\r\nContent-Length: 26\r\nServer: t\r\nContent-Type: text/html\r\n\r\n"
                  "<html><b>hello</b></html>\n");
    testsupport::RunResult r = Curl(origin.port(), "/page.html?q=1");
    EXPECT_EQ(r.exitCode, 0);
    // The body is converted to upper case, and Content-Length is gone although these 26 bytes
    // happen to stay 26: a converted answer goes out without a length.
    EXPECT_EQ(r.output, "HTTP/1.0 200 OK\r\nServer: t\r\nContent-Type: text/html\r\n\r\n<HTML><B>HELLO</B></HTML>\n");
    std::string request = origin.Received();
    // curl names the full URL to a proxy; the origin must see only path and query, as HTTP/1.0,
    // with Host first.
    EXPECT_TRUE(request.starts_with("GET /page.html?q=1 HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(origin.port()) +
                                    "\r\n"))
        << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\n")) << request;
}

TEST_F(CurlTest, ConvertsAnAnswerFromAnUpstreamThatStaysOpen) {
    Origin origin(Origin::Script{
        {{"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 11\r\nConnection: keep-alive\r\n\r\n"
          "<p>kept</p>"}},
        "\r\n\r\n",
        true});
    testsupport::RunResult r = Curl(origin.port(), "/");
    EXPECT_EQ(r.exitCode, 0);
    // Without a Content-Length, curl finds the end of this body only when the proxy closes the
    // connection.
    EXPECT_EQ(r.output, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: keep-alive\r\n\r\n<P>KEPT</P>");
}

TEST_F(CurlTest, PostsAFormAndGetsARawBodyWithItsLength) {
    // The bytes run from 0 to 250 and repeat, so NUL, CR, LF, '<' and values above 127 must all
    // pass unaltered.
    std::string image(3000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i % 251);
    Origin origin(Origin::Script{
        {{"HTTP/1.0 200 OK\r\nContent-Length: 3000\r\nContent-Type: image/png\r\n\r\n" + image}}, "name=value", false});
    testsupport::RunResult r = Curl(origin.port(), "/upload", {"--data", "name=value"});
    EXPECT_EQ(r.exitCode, 0);
    // An unconverted body keeps its Content-Length, unlike the HTML answers above.
    EXPECT_EQ(r.output, "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\nContent-Type: image/png\r\n\r\n" + image);
    std::string request = origin.Received();
    EXPECT_TRUE(request.starts_with("POST /upload HTTP/1.0\r\n")) << request;
    EXPECT_TRUE(request.ends_with("\r\n\r\nname=value")) << request;
}

}  // namespace
