// Ruv's own pages and the access log's lines, apart from any socket.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/paths.h"
#include "ruv/engine/access_log.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/status_page.h"
#include "ruv/engine/tls_origins.h"

namespace {

// The reported text holds quotes, angle brackets and an ampersand, so one problem exercises each
// escape. Problems outlive a single call, so the test clears them before reporting its own and
// again at the end; otherwise another test's page would list them.
TEST(StatusPage, PointsAtTheAddressReachedAndEscapesItAll) {
    ClearSettingProblems();
    ReportSettingProblem("szAllowedClients: \"<b>10.0.0.0/33</b>\" & more is not a list");
    // An IPv6 address keeps its brackets, since its own colons would otherwise run into the
    // port's.
    for (const std::string reached : {"10.77.0.1:8000", "[fd77::1]:8080"}) {
        SCOPED_TRACE(reached);
        const std::string pac = AnswerForRuv("GET /proxy.pac HTTP/1.0\r\n", reached);
        EXPECT_NE(pac.find("return \"PROXY " + reached + "\";"), std::string::npos) << pac;
        const std::string page = AnswerForRuv("GET / HTTP/1.0\r\n", reached);
        EXPECT_NE(page.find("<A HREF=\"http://" + reached + "/proxy.pac\">"), std::string::npos) << page;
        EXPECT_NE(page.find("<LI>szAllowedClients: &quot;&lt;b&gt;10.0.0.0/33&lt;/b&gt;&quot; &amp; more"),
                  std::string::npos)
            << page;
    }
    // The split into host and port has to come at the last colon: [fd77::1]:8080 gives [fd77::1]
    // and 8080.
    EXPECT_NE(AnswerForRuv("GET / HTTP/1.0\r\n", "[fd77::1]:8080").find("HTTP proxy <B>[fd77::1]</B>, port <B>8080</B>"),
              std::string::npos);
    ClearSettingProblems();
}

// A browser on another machine sees the settings problems, but not the
// path of this user's settings file.
TEST(StatusPage, NamesTheSettingsFileToALocalBrowserAlone) {
    ClearSettingProblems();
    const std::string file = platform::SettingsFilePath();
    // The path stands at both ends of the message, so replacing just the first occurrence would
    // still leak it to the remote page.
    ReportSettingProblem(file + ": \"iMaxConection\" is not a value Ruv knows; " + file);
    const std::string local = AnswerForRuv("GET / HTTP/1.0\r\n", "127.0.0.1:8000", true);
    const std::string remote = AnswerForRuv("GET / HTTP/1.0\r\n", "10.0.0.1:8000", false);
    ClearSettingProblems();
    EXPECT_NE(local.find("<LI>" + file + ": &quot;iMaxConection&quot;"), std::string::npos) << local;
    // The newline in the expected text pins the second replacement as the end of the list item.
    EXPECT_NE(remote.find("<LI>the settings file: &quot;iMaxConection&quot; is not a value Ruv knows; the settings file\n"),
              std::string::npos)
        << remote;
    EXPECT_EQ(remote.find(file), std::string::npos) << remote;
}

// An empty answer means the request is not one for Ruv itself. The lines cover another method, an
// absolute URL, a lower-case method (methods are case-sensitive), a missing path and a CONNECT.
TEST(StatusPage, OnlyAPathAskedWithGetOrHeadIsForRuv) {
    for (const char* line : {"POST / HTTP/1.0\r\n", "GET http://x/ HTTP/1.0\r\n", "get / HTTP/1.0\r\n", "GET\r\n",
                             "CONNECT x:443 HTTP/1.0\r\n"})
        EXPECT_EQ(AnswerForRuv(line, "127.0.0.1:8000"), "") << line;
}

// The form to forget a TLS origin: for a browser on this machine alone,
// and only with this run's token.
TEST(StatusPage, ForgetsATlsOriginForALocalBrowsersToken) {
    SetHttpsOrigins(true);
    const std::string& token = ForgetToken();
    // This must stop the test on failure, because back() and substr(1) below need a token that is
    // not empty.
    ASSERT_EQ(token.size(), 32u);
    const std::string page = AnswerForRuv("GET / HTTP/1.0\r\n", "127.0.0.1:8000", true);
    EXPECT_NE(page.find("<FORM ACTION=\"/forget-tls\" METHOD=GET><INPUT TYPE=HIDDEN NAME=token VALUE=\"" + token + "\">"),
              std::string::npos)
        << page;
    EXPECT_EQ(AnswerForRuv("GET / HTTP/1.0\r\n", "10.0.0.1:8000", false).find("forget-tls"), std::string::npos);

    struct Case {
        std::string query;
        bool local;
        const char* expected;  // text of the answer
        bool forgotten;
    };
    std::string wrong = token;
    // Changes the last character alone, so the length is right and only a comparison of the whole
    // token refuses it.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    const Case cases[] = {
        {"host=site.example&token=" + token, false, "404 Error", false},
        {"host=site.example", true, "403 Error", false},
        {"host=site.example&token=" + wrong, true, "403 Error", false},
        {"host=site.example&token=" + token.substr(1), true, "403 Error", false},
        {"host=bad%20host&token=" + token, true, "That is not a host name: bad host.", false},
        {"host=%3Cb%3E&token=" + token, true, "That is not a host name: &lt;b&gt;.", false},
        {"host=other.example&token=" + token, true, "Ruv did not remember other.example", false},
        {"token=" + token + "&host=http%3A%2F%2FSite.Example%3A8080%2Fpath", true, "Ruv forgot site.example", true},
        {"host=+site.example+&token=" + token, true, "Ruv forgot site.example", true},
    };
    for (const Case& c : cases) {
        TlsOrigins& known = KnownTlsOrigins();
        // Rows share one set of origins, so each starts by putting site.example back to the same
        // known state, whatever the row before did.
        known.Forget("site.example");
        known.Remember({"site.example", 80});
        const std::string answer = AnswerForRuv("GET /forget-tls?" + c.query + " HTTP/1.0\r\n", "127.0.0.1:8000", c.local);
        EXPECT_NE(answer.find(c.expected), std::string::npos) << c.query << "\n" << answer;
        // The page's wording is not enough: a refused request must also leave the origin
        // remembered.
        EXPECT_EQ(known.Knows({"site.example", 80}), !c.forgotten) << c.query;
    }
    // The last row forgot the origin, so it has to be remembered again for the HEAD request to
    // have something to lose.
    KnownTlsOrigins().Remember({"site.example", 80});
    // HEAD must not change anything, even with a valid token from a local browser.
    EXPECT_EQ(AnswerForRuv("HEAD /forget-tls?host=site.example&token=" + token + " HTTP/1.0\r\n", "127.0.0.1:8000", true)
                  .find("200 OK"),
              std::string::npos);
    EXPECT_TRUE(KnownTlsOrigins().Knows({"site.example", 80}));
    KnownTlsOrigins().Forget("site.example");
}

// The time is written in the local zone, so the test sets TZ itself and calls tzset to make it
// take effect. POSIX counts offsets west of Greenwich as positive, which is why JST-9 prints as
// +0900.
TEST(AccessLog, CommonFormatThenWhatRuvDidWithTheAnswer) {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    ConnectionReport r;
    r.client = "10.77.0.2";
    r.method = "GET";
    r.url = "http://example.com/";
    r.version = "HTTP/1.0";
    r.status = 200;
    r.contentType = "text/html; charset=utf-8";
    r.converter = "utf-8";
    r.fromOrigin = 12034;
    // 4532 appears twice in the line: after the status, as the common format has it, and again
    // after the 12034 bytes from the origin.
    r.toBrowser = 4532;
    // 2026-12-24 13:05:01 UTC
    EXPECT_EQ(AccessLogLine(r, 1798117501, 118),
              "10.77.0.2 - - [24/Dec/2026:22:05:01 +0900] \"GET http://example.com/ HTTP/1.0\" 200 4532 "
              "\"text/html; charset=utf-8\" utf-8 12034 4532 118\n");

    // What the browser sent cannot break the line apart.
    ConnectionReport odd;
    odd.client = "127.0.0.1";
    odd.method = "GET";
    // A quote or backslash gains a backslash, while the newline, the control byte and the byte
    // above ASCII become \x0A, \x01 and \xE6. The unset version is left out of the request, and
    // status 0 prints as a dash.
    odd.url = "/\"x\"\\\n\x01\xE6";
    EXPECT_EQ(AccessLogLine(odd, 1798117501, 0),
              "127.0.0.1 - - [24/Dec/2026:22:05:01 +0900] \"GET /\\\"x\\\"\\\\\\x0A\\x01\\xE6\" - 0 \"-\" - 0 0 0\n");
    // With nothing filled in, text fields print as dashes and counts as 0, so the number of
    // columns stays the same.
    EXPECT_EQ(AccessLogLine(ConnectionReport{}, 1798117501, 0),
              "- - - [24/Dec/2026:22:05:01 +0900] \"-\" - 0 \"-\" - 0 0 0\n");
    ::setenv("TZ", "PST8PDT", 1);
    ::tzset();
    // The same second after a change of zone: 13:05:01 UTC is 05:05:01 at -0800, so an offset kept
    // from the earlier calls would fail here.
    EXPECT_NE(AccessLogLine(r, 1798117501, 118).find("[24/Dec/2026:05:05:01 -0800]"), std::string::npos);
    ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
