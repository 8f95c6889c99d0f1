// Ruv's own pages and its access log, through the real ruv on loopback, in
// a network of its own (the test host names, ports 80 and 443 free).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "testsupport/chromium.h"
#include "testsupport/origin.h"
#include "testsupport/private_network.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using testsupport::Origin;

// The charset named in each of these four pages' headers is what should pick the converter, and
// the access log test compares the name it finds in the log. The whole string, header included, is
// what an origin sends, so its size is also the expected byte count.
const std::string kUtf8Page =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<P>\xE6\x97\xA5\xE6\x9C\xAC</P>";
const std::string kShiftJisPage =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n\r\n<P>\x93\xfa\x96\x7b</P>";
const std::string kEucJpPage = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=EUC-JP\r\n\r\n<P>\xC6\xFC</P>";
const std::string kBig5Page = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=Big5\r\n\r\n<P>\xA4\xE9</P>";

// One access log line, split into its fields.
struct LogLine {
    // ParseLog fills these by position, so their order must stay that of the capture groups in its
    // expression. Numbers are kept as text, since the log may hold "-" for a status.
    std::string client, request, status, bytes, type, converter, fromOrigin, toBrowser, ms;
};

// Reports a line that does not match as a test failure and goes on with the next, so one torn line
// does not hide the others.
std::vector<LogLine> ParseLog(const std::string& text) {
    // The two literals join into one expression. Inside the quoted fields a backslash takes the
    // next character with it, so an escaped quote in a request does not end the field.
    static const std::regex kLine(
        R"re(([^ ]+) - - \[\d\d/[A-Z][a-z][a-z]/\d{4}:\d\d:\d\d:\d\d [+-]\d{4}\] "((?:[^"\\]|\\.)*)" ([0-9]{3}|-) )re"
        R"re((\d+) "((?:[^"\\]|\\.)*)" ([^ ]+) (\d+) (\d+) (\d+))re");
    std::vector<LogLine> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // On a last line without a newline end is npos; the count is then far too large, and
        // substr stops at the end of the text.
        const std::string line = text.substr(at, end - at);
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) {
            ADD_FAILURE() << "not a whole log line: " << line;
        } else {
            lines.push_back({m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9]});
        }
        // Must come before the step below: npos + 1 wraps to 0 and would read the text from its
        // start again, without end.
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// A number shown in the status page's row `name`.
unsigned long long Shown(const std::string& page, const std::string& name) {
    const std::string start = "<TH ALIGN=LEFT>" + name + "</TH><TD>";
    const std::size_t at = page.find(start);
    if (at == std::string::npos) {
        ADD_FAILURE() << name << " not on the page";
        return 0;
    }
    // The conversion stops at the first character that is no digit, here the "<" of the closing
    // tag, so the cell's end need not be searched for.
    return std::stoull(page.substr(at + start.size()));
}

class RuvItself : public ::testing::Test {
protected:
    // The tests count on fixed ports such as 8000 and 443 and on the test host names, so this
    // stands before Ruv is started.
    void SetUp() override { RUV_REQUIRE_PRIVATE_NETWORK(); }
    // The extra settings are pasted in as lines of the file, so each must bring its own line end.
    void StartRuv(const std::string& more = "") { ruv_.Start("\"tLangPack\"=\"ruvjpn.dll\"\n" + more); }
    // Adds the line end and the blank line that close a request header, so tests pass the request
    // line alone.
    std::string Ask(const std::string& line, bool* closed = nullptr) { return ruv_.Exchange(line + "\r\n\r\n", closed); }
    // Reads the file anew at each call, which is what lets the rotation test see the log that
    // replaces a renamed one.
    std::string Log() { return testsupport::ReadFile(platform::AccessLogFilePath()); }

    // Members are destroyed last to first, so the home folder outlives the Ruv that uses it.
    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

TEST_F(RuvItself, TheStatusPageShowsRuvAndCountsTraffic) {
    // The dword is hexadecimal: 2710 is 10000, above the limit of 1000, and the page must name the
    // 50 used instead.
    StartRuv("\"iSendPauseMs\"=dword:00002710\n");  // out of range: a settings problem to show
    Origin origin(kUtf8Page);
    const std::string port = std::to_string(ruv_.port());

    const std::string before = Ask("GET / HTTP/1.0");
    ASSERT_TRUE(before.starts_with("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n")) << before;
    // The body starts after the four characters of the blank line; its size must equal the
    // Content-Length checked next.
    const std::string body = before.substr(before.find("\r\n\r\n") + 4);
    EXPECT_NE(before.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    for (const std::string& shown : std::vector<std::string>{
             "<TITLE>Ruv Ver.0.8</TITLE>", "<TD>127.0.0.1:" + port + "</TD>", "<TD>loopback only</TD>",
          "<TD>ruvjpn.dll</TD><TD>Shift_JIS, ISO-2022-JP</TD><TD>loaded</TD>", "<TD>EUC-KR</TD>",
          "<TD>big5</TD><TD>Big5, Big5-HKSCS</TD><TD>built in</TD>",
          "<LI>iSendPauseMs: 10000 is not a number from 0 to 1000; using 50",
          "HTTP proxy <B>127.0.0.1</B>, port <B>" + port + "</B>",
          "<A HREF=\"http://127.0.0.1:" + port + "/proxy.pac\">"})
        EXPECT_NE(body.find(shown), std::string::npos) << shown << "\n" << body;
    EXPECT_EQ(Shown(before, "Connections open"), 1u);  // this one

    const std::string page = ruv_.Get(origin.port(), "/");
    ASSERT_TRUE(page.starts_with("HTTP/1.0 200 OK")) << page;
    // The other path of the same page, so the two answers can be compared number by number.
    const std::string after = Ask("GET /index.html HTTP/1.1");
    // The first status page and the page went out since; the second is still open.
    EXPECT_EQ(Shown(after, "Connections served"), Shown(before, "Connections served") + 2);
    // Only the proxied page came from an origin, and its header counts too; the status pages add
    // nothing here.
    EXPECT_EQ(Shown(after, "Bytes from origins"), Shown(before, "Bytes from origins") + kUtf8Page.size());
    // Both finished answers count with their headers. The second status page cannot include
    // itself, since its numbers are read before it is sent.
    EXPECT_EQ(Shown(after, "Bytes to browsers"), Shown(before, "Bytes to browsers") + before.size() + page.size());
    const std::string head = Ask("HEAD / HTTP/1.0");
    EXPECT_TRUE(head.starts_with("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: ")) << head;
    // Ending at the blank line shows that no body follows, although the header still gives a
    // length.
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
}

// A settings file whose section is misspelt: Ruv serves on its defaults,
// says why on standard error and on its status page, and leaves the file be.
TEST_F(RuvItself, AWrongSectionIsToldOnStderrAndTheStatusPage) {
    const std::string file = platform::SettingsFilePath();
    const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\Rvu]\n\"iListenPort\"=dword:00001f41\n"
                             "\"tLangPack\"=\"ruvgb.dll\"\n\n";
    ruv_.StartWithFile(text, 8000);  // the section's 8001 is not read: the default port
    // Matches the whole line with its line end, so a changed or cut message does not pass.
    EXPECT_NE(ruv_.Stderr().find("ruv: " + file +
                                 ": section [HKEY_CURRENT_USER\\Software\\Wem\\Rvu] is not Ruv's, its values are "
                                 "ignored; Ruv reads [HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n"),
              std::string::npos)
        << ruv_.Stderr();
    const std::string page = Ask("GET / HTTP/1.0");
    // The visitor is on loopback, so the page may show the real path. The apostrophe appears as
    // &#39; because the page escapes the problem text.
    EXPECT_NE(page.find("<LI>" + file +
                        ": section [HKEY_CURRENT_USER\\Software\\Wem\\Rvu] is not Ruv&#39;s, its values are ignored; "
                        "Ruv reads [HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<TH ALIGN=LEFT>Language pack</TH><TD>ruvjpn.dll</TD>"), std::string::npos)
        << "the default pack, not the section's";
    // Ruv is stopped before the file is compared, so a write made while it ends would be noticed
    // too.
    ruv_.Stop();
    EXPECT_EQ(testsupport::ReadFile(file), text);
}

TEST_F(RuvItself, PacPointsHttpAtTheAddressReachedRestNotFound) {
    StartRuv();
    // Written out in full rather than searched for pieces, so the file has to match byte for byte,
    // with the port of this run in it.
    const std::string pac = "function FindProxyForURL(url, host) {\n"
                            "    if (url.substring(0, 5).toLowerCase() == \"http:\")\n"
                            "        return \"PROXY 127.0.0.1:" + std::to_string(ruv_.port()) + "\";\n"
                            "    return \"DIRECT\";\n"
                            "}\n";
    // HEAD expects this part alone, and GET the same part followed by the file; the length is
    // therefore the file's in both cases.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                             std::to_string(pac.size()) + "\r\nPragma: no-cache\r\n\r\n";
    const std::string notFound = "HTTP/1.0 404 Error\r\nContent-Type: text/html\r\n\r\n";
    const struct {
        std::string line, answer;
    } cases[] = {
        {"GET /proxy.pac HTTP/1.0", head + pac},
        {"GET /wpad.dat HTTP/1.1", head + pac},
        {"HEAD /wpad.dat HTTP/1.0", head},
        {"GET /proxy.pac?x=1 HTTP/1.0", head + pac},
        {"GET /status HTTP/1.0", notFound + "<HTML><BODY><B>Not Found</B><HR>Ruv</BODY></HTML>"},
        {"HEAD /favicon.ico HTTP/1.0", notFound},
    };
    for (const auto& c : cases) {
        bool closed = false;
        EXPECT_EQ(Ask(c.line, &closed), c.answer) << c.line;
        // The not-found answer carries no Content-Length, so the closed connection is the only
        // sign of its end.
        EXPECT_TRUE(closed) << c.line;
    }
}

// Chromium set up as the README says sends its request for Ruv's own
// address to Ruv as a proxy request; it gets the status page all the same,
// and the PAC file too.
TEST_F(RuvItself, ABrowserProxyingLoopbackReachesItsPages) {
    const std::string chromium = testsupport::FindChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    StartRuv();
    const std::string self = "http://127.0.0.1:" + std::to_string(ruv_.port());
    testsupport::RunResult status = testsupport::RunChromium(chromium, self + "/", ruv_.port(), "--dump-dom");
    ASSERT_EQ(status.exitCode, 0);
    // Chromium prints the page it parsed, with tag names in lower case, where Ruv sent TITLE in
    // capitals.
    EXPECT_NE(status.output.find("<title>Ruv Ver.0.8</title>"), std::string::npos) << status.output;
    // The PAC file is a download for Chromium; its request is the same proxy form.
    const std::string pac = ruv_.Exchange("GET " + self + "/proxy.pac HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_NE(pac.find("FindProxyForURL"), std::string::npos) << pac;
}

TEST_F(RuvItself, StatusPageOffAVisitIsClosedWithoutAWord) {
    StartRuv("\"bStatusPage\"=dword:00000000\n");
    // Covers a page, the PAC file and an unknown path: with the page off not even the 404 may be
    // sent.
    for (const char* line : {"GET / HTTP/1.0", "GET /proxy.pac HTTP/1.0", "HEAD /x HTTP/1.0"}) {
        bool closed = false;
        EXPECT_EQ(Ask(line, &closed), "") << line;
        EXPECT_TRUE(closed) << line;
    }
}

TEST_F(RuvItself, TheAccessLogHasALinePerConnectionAsSent) {
    StartRuv("\"bAccessLog\"=dword:00000001\n");
    Origin utf8(kUtf8Page);
    Origin sjis(kShiftJisPage);
    Origin eucjp(kEucJpPage);
    Origin big5(kBig5Page);
    // Not TLS where TLS is due: the browser gets a 502.
    Origin notTls(Origin::Script{{{"HTTP/1.0 200 OK\r\n\r\nplain"}}, "", false, 443});

    // The requests run one after another, so the log lines come in this order and can be compared
    // with the table by index.
    const std::string a = ruv_.Get(utf8.port(), "/u.html");
    const std::string b = ruv_.Get(sjis.port(), "/s.html");
    const std::string j = ruv_.Get(eucjp.port(), "/j.html");
    const std::string t = ruv_.Get(big5.port(), "/t.html");
    const std::string c = Ask("GET https://tls-origin.test/ HTTP/1.0");
    ASSERT_TRUE(c.starts_with("HTTP/1.0 502 Error")) << c;
    const std::string d = Ask("CONNECT tls-origin.test:443 HTTP/1.0");
    const std::string e = Ask("GET / HTTP/1.0");

    struct stat st{};
    ASSERT_EQ(::stat(platform::AccessLogFilePath().c_str(), &st), 0);
    // The mask leaves only the permission bits: the log must be readable and writable for its
    // owner and closed to everybody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<LogLine> lines = ParseLog(Log());
    // Has to stop the test on failure, since the loop below indexes the lines without checking.
    ASSERT_EQ(lines.size(), 7u) << Log();
    const std::string u = "127.0.0.1:" + std::to_string(utf8.port());
    const std::string s = "127.0.0.1:" + std::to_string(sjis.port());
    const std::string ej = "127.0.0.1:" + std::to_string(eucjp.port());
    const std::string tw = "127.0.0.1:" + std::to_string(big5.port());
    // A "-" stands where no converter took part, and Ruv's own answers have 0 bytes from an
    // origin. The size to the browser is measured on the answer received, as conversion may change
    // the length.
    const struct {
        std::string request, status, type, converter;
        std::size_t fromOrigin, toBrowser;
    } want[] = {
        {"GET http://" + u + "/u.html HTTP/1.0", "200", "text/html; charset=utf-8", "utf-8", kUtf8Page.size(),
         a.size()},
        {"GET http://" + s + "/s.html HTTP/1.0", "200", "text/html; charset=Shift_JIS", "ruvjpn.dll",
         kShiftJisPage.size(), b.size()},
        {"GET http://" + ej + "/j.html HTTP/1.0", "200", "text/html; charset=EUC-JP", "euc-jp", kEucJpPage.size(),
         j.size()},
        {"GET http://" + tw + "/t.html HTTP/1.0", "200", "text/html; charset=Big5", "big5", kBig5Page.size(), t.size()},
        {"GET https://tls-origin.test/ HTTP/1.0", "502", "text/html", "-", 0, c.size()},
        {"CONNECT tls-origin.test:443 HTTP/1.0", "501", "text/html", "-", 0, d.size()},
        {"GET / HTTP/1.0", "200", "text/html", "-", 0, e.size()},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].request);
        EXPECT_EQ(lines[i].client, "127.0.0.1");
        EXPECT_EQ(lines[i].request, want[i].request);
        EXPECT_EQ(lines[i].status, want[i].status);
        EXPECT_EQ(lines[i].type, want[i].type);
        EXPECT_EQ(lines[i].converter, want[i].converter);
        EXPECT_EQ(lines[i].fromOrigin, std::to_string(want[i].fromOrigin));
        // Both fields count the whole answer, header included, not the body alone.
        EXPECT_EQ(lines[i].bytes, lines[i].toBrowser);
        EXPECT_EQ(lines[i].toBrowser, std::to_string(want[i].toBrowser));
    }
}

// The file server's lines name what it sent: the status and Content-Type of
// files, listings and index pages, of its redirect and of "Not Found".
TEST_F(RuvItself, TheFileServersLinesNameTheStatusAndTypeItSent) {
    StartRuv("\"bAccessLog\"=dword:00000001\n");
    testsupport::TempDir files;
    const std::string dir = files.path();
    std::filesystem::create_directories(dir + "/listed");
    std::filesystem::create_directories(dir + "/indexed");
    testsupport::WriteFile(dir + "/listed/a.gif", "GIF89a");
    // The index page is what makes this folder answer with a document, while the one beside it
    // gets a generated listing.
    testsupport::WriteFile(dir + "/indexed/index.html", "<P>\xE6\x97\xA5</P>");
    testsupport::WriteFile(dir + "/note.txt", "plain \xE6\x97\xA5");
    // The same folder asked for without its final slash gives the redirect, which has no
    // Content-Type and so logs "-". The pages with UTF-8 text name a converter, the image and the
    // listing do not.
    const struct {
        std::string path, status, type, converter;
    } want[] = {
        {"/listed/a.gif", "200", "image/gif", "-"},
        {"/listed/", "200", "text/html", "-"},
        {"/indexed/", "200", "text/html", "utf-8"},
        {"/note.txt", "200", "text/plain", "utf-8"},
        {"/listed", "301", "-", "-"},
        {"/missing/", "404", "text/html", "-"},
    };
    std::vector<std::string> answers;
    // The folder's absolute path is used as the URL path, so the same string appears again in the
    // expected log line.
    for (const auto& w : want) answers.push_back(Ask("GET http://localhost" + dir + w.path + " HTTP/1.0"));

    const std::vector<LogLine> lines = ParseLog(Log());
    ASSERT_EQ(lines.size(), std::size(want)) << Log();
    for (std::size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(want[i].path);
        EXPECT_TRUE(answers[i].starts_with("HTTP/1.0 " + want[i].status + " ")) << answers[i].substr(0, 200);
        EXPECT_EQ(lines[i].request, "GET http://localhost" + dir + want[i].path + " HTTP/1.0");
        EXPECT_EQ(lines[i].status, want[i].status);
        EXPECT_EQ(lines[i].type, want[i].type);
        EXPECT_EQ(lines[i].converter, want[i].converter);
        EXPECT_EQ(lines[i].toBrowser, std::to_string(answers[i].size()));
    }
}

// The local file server refuses another user's program with a 403, and a
// request Ruv cannot read is logged with what little there is.
TEST_F(RuvItself, RefusedRequestsAreLoggedToo) {
    StartRuv("\"bAccessLog\"=dword:00000001\n");
    std::string refused;
    // This thread alone becomes another user: the file server must see a
    // stranger's socket. Raw system calls, so the rest of the process keeps root.
    std::thread stranger([&] {
        // An argument of -1 leaves that id as it is, so only the effective user changes. The saved
        // id remains, which is what allows the way back after the request.
        if (::syscall(SYS_setresuid, -1, 65534, -1) != 0) return;
        refused = Ask("GET http://localhost/etc/hostname HTTP/1.0");
        ::syscall(SYS_setresuid, -1, 0, -1);
    });
    stranger.join();
    // Still empty when the change of user was refused, as it is without root; then there is
    // nothing to check.
    if (refused.empty()) GTEST_SKIP() << "cannot act as another user here";
    ASSERT_TRUE(refused.starts_with("HTTP/1.0 403 Error")) << refused;
    // A quote and a control byte in one line, the two things that could break the log's format if
    // written as they are.
    Ask("GARBAGE \"quoted\" \x01");

    const std::vector<LogLine> lines = ParseLog(Log());
    ASSERT_EQ(lines.size(), 2u) << Log();
    EXPECT_EQ(lines[0].request, "GET http://localhost/etc/hostname HTTP/1.0");
    EXPECT_EQ(lines[0].status, "403");
    EXPECT_EQ(lines[0].toBrowser, std::to_string(refused.size()));
    // In the log the quote becomes \" and the byte 1 becomes the four characters \x01; the doubled
    // backslashes belong to the C++ literal.
    EXPECT_EQ(lines[1].request, "GARBAGE \\\"quoted\\\" \\x01");
    EXPECT_EQ(lines[1].status, "-");
    // No status and no bytes: the request was logged although nothing was sent back.
    EXPECT_EQ(lines[1].toBrowser, "0");
}

TEST_F(RuvItself, ConcurrentLinesAreWholeARotatedLogStartsAnew) {
    StartRuv("\"bAccessLog\"=dword:00000001\n");
    constexpr int kBrowsers = 50;
    // Long lines: any interleaving would cut one.
    const std::string padding(1500, 'p');
    std::vector<std::thread> browsers;
    // The number makes each request different, so the set below can tell a lost line from a
    // repeated one.
    for (int i = 0; i < kBrowsers; ++i)
        browsers.emplace_back([&, i] { Ask("GET /" + std::to_string(i) + "-" + padding + " HTTP/1.0"); });
    for (std::thread& t : browsers) t.join();

    std::set<std::string> seen;
    for (const LogLine& line : ParseLog(Log())) {
        EXPECT_EQ(line.status, "404");
        seen.insert(line.request);
    }
    // Fifty different requests mean that none was lost. A line written twice would not show in a
    // set, but it would in the count of the renamed file further down.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kBrowsers));

    const std::string path = platform::AccessLogFilePath();
    // Renamed while Ruv is running, as log rotation does; Ruv is not told, yet its next line must
    // go to a new file at the old path.
    std::filesystem::rename(path, path + ".1");
    Ask("GET /after HTTP/1.0");
    const std::vector<LogLine> fresh = ParseLog(Log());
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].request, "GET /after HTTP/1.0");
    // The renamed file keeps its 50 lines and gains none, so the later request did not go to it.
    EXPECT_EQ(ParseLog(testsupport::ReadFile(path + ".1")).size(), static_cast<std::size_t>(kBrowsers));

    // Deleting the file is the other way a log can vanish under a running Ruv; here too the next
    // line has to create it again.
    std::filesystem::remove(path);
    Ask("GET /removed HTTP/1.0");
    ASSERT_EQ(ParseLog(Log()).size(), 1u);
}

}  // namespace
