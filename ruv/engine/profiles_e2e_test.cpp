// Profiles through the real ruv: two machines of the LAN, each served by its
// own profile (font, send pause, pack, log line, status page), a profile
// chosen by the User-Agent on loopback, a profile that lets nobody past the
// allow-list, and a profile value that cannot be taken.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "ruv/texts/fixed_texts.h"
#include "testsupport/lan.h"
#include "testsupport/origin.h"
#include "testsupport/private_network.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using testsupport::kLanClientV4;
using testsupport::kLanHostV4;
using testsupport::kLanStrangerV4;
using testsupport::Origin;

// 中文 in Big5, undeclared: the pack for undeclared pages decides what it is.
const std::string kUndeclared = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<P>\xa4\xa4\xa4\xe5</P>";
const std::string kBig5Refs = "&#20013;&#25991;";
// 日本 in Shift_JIS, undeclared.
const std::string kSjisPage = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<P>\x93\xfa\x96\x7b</P>";
const std::string kRawHeader = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

std::string Setting(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"\n";
}

std::string Profile(const std::string& name, const std::string& lines) {
    return "\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\" + name + "]\n" + lines;
}

std::string Get(const std::string& hostAndPort, const std::string& path, const std::string& more = "") {
    return "GET http://" + hostAndPort + path + " HTTP/1.0\r\nHost: " + hostAndPort + "\r\n" + more + "\r\n";
}

std::string HostPort(const std::string& host, std::uint16_t port) {
    std::string text = host;
    text += ":";
    text += std::to_string(port);
    return text;
}

// What came, and in how many reads of which size: each read takes what has
// arrived, so the largest tells whether the sends were paced.
struct Reads {
    std::string bytes;
    std::size_t count = 0;
    std::size_t largest = 0;
};

Reads ReadAll(int socket) {
    Reads r;
    std::vector<char> room(1 << 20);
    for (;;) {
        pollfd p{socket, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(socket, room.data(), room.size(), 0);
        if (n <= 0) break;
        r.bytes.append(room.data(), static_cast<std::size_t>(n));
        ++r.count;
        r.largest = std::max(r.largest, static_cast<std::size_t>(n));
    }
    return r;
}

Reads FetchFromLan(std::uint16_t ruvPort, const std::string& source, const std::string& request) {
    platform::Socket browser = testsupport::ConnectFromLan(kLanHostV4, ruvPort, source);
    EXPECT_TRUE(browser.valid());
    EXPECT_TRUE(testsupport::WriteAll(browser.get(), request));
    return ReadAll(browser.get());
}

std::string Body(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 31 % 251);
    return s;
}

// The access log lines that begin with `client`.
std::vector<std::string> LogLinesOf(const std::string& log, const std::string& client) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        if (line.starts_with(client + " ")) lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

class LanProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        RUV_REQUIRE_PRIVATE_NETWORK();
        RUV_REQUIRE_LAN();
    }
    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

// Two machines, one profile each over main settings of a paced ruvjpn.dll
// with CEFONT: each gets its profile's font, pause and pack, and the log and
// the status page name the profile that served it.
TEST_F(LanProfiles, EachMachineIsServedByItsOwnProfile) {
    // Converted, a page leaves in the packs' 512-byte pieces: unpaced they
    // gather into blocks, paced each goes on its own.
    std::string large = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
    for (int i = 0; i < 2000; ++i) large += "<P>\xa4\xa4\xa4\xe5 " + std::to_string(i) + "</P>\n";
    const std::string small = Body(3000);
    Origin page(Origin::Script{{{kUndeclared}}}, testsupport::ListenInLan(kLanClientV4));
    Origin big(Origin::Script{{{large}}}, testsupport::ListenInLan(kLanClientV4));
    Origin little(Origin::Script{{{kRawHeader + small}}}, testsupport::ListenInLan(kLanClientV4));
    ruv_.Start(Setting("tLangPack", "ruvjpn.dll") + Setting("szListenAddress", "0.0.0.0") +
               Setting("szAllowedClients", std::string(kLanClientV4) + ", " + kLanStrangerV4) +
               "\"bAccessLog\"=dword:00000001\n" +
               Profile("10-near", Setting("szClients", kLanClientV4) + Setting("szFontName", "MS Gothic") +
                                      "\"iFontSize\"=dword:00000003\n\"iSendPauseMs\"=dword:00000000\n" +
                                      Setting("tLangPack", "ruvbig5.dll")) +
               Profile("20-far", Setting("szClients", "10.77.0.0/24") + Setting("szFontName", "Far Font") +
                                     "\"iFontSize\"=dword:00000005\n"));

    const std::string pageAt = HostPort(kLanClientV4, page.port());
    const Reads nearPage = FetchFromLan(ruv_.port(), kLanClientV4, Get(pageAt, "/p.html"));
    const Reads farPage = FetchFromLan(ruv_.port(), kLanStrangerV4, Get(pageAt, "/p.html"));
    EXPECT_NE(nearPage.bytes.find("<FONT SIZE=3 FACE=\"MS Gothic\">" + kBig5Refs), std::string::npos)
        << nearPage.bytes;
    EXPECT_NE(farPage.bytes.find("<FONT SIZE=5 FACE=\"Far Font\">"), std::string::npos) << farPage.bytes;
    EXPECT_EQ(farPage.bytes.find(kBig5Refs), std::string::npos) << "ruvjpn.dll read it: " << farPage.bytes;

    const Reads unpaced = FetchFromLan(ruv_.port(), kLanClientV4, Get(HostPort(kLanClientV4, big.port()), "/b"));
    const Reads paced = FetchFromLan(ruv_.port(), kLanStrangerV4, Get(HostPort(kLanClientV4, little.port()), "/s"));
    EXPECT_TRUE(unpaced.bytes.ends_with(kBig5Refs + "</FONT> 1999</P>\n")) << unpaced.bytes.substr(unpaced.bytes.size() - 80);
    EXPECT_GT(unpaced.largest, 512u);
    EXPECT_LT(unpaced.count, unpaced.bytes.size() / 512 / 8) << unpaced.count << " reads";
    EXPECT_EQ(paced.bytes, kRawHeader + small);
    EXPECT_LE(paced.largest, 512u);

    const std::string status = FetchFromLan(ruv_.port(), kLanStrangerV4, "GET / HTTP/1.0\r\n\r\n").bytes;
    EXPECT_NE(status.find("This browser is served by <B>profile 20-far</B>"), std::string::npos) << status;
    EXPECT_NE(status.find("<TD>10-near</TD><TD>clients 10.77.0.2</TD>"), std::string::npos) << status;
    EXPECT_NE(status.find("szFontName &quot;MS Gothic&quot;, iFontSize 3, iSendPauseMs 0, tLangPack ruvbig5.dll"),
              std::string::npos)
        << status;

    ruv_.Stop();
    const std::string log = testsupport::ReadFile(platform::AccessLogFilePath());
    const std::vector<std::string> nearLines = LogLinesOf(log, kLanClientV4);
    const std::vector<std::string> farLines = LogLinesOf(log, kLanStrangerV4);
    ASSERT_EQ(nearLines.size(), 2u) << log;
    ASSERT_EQ(farLines.size(), 3u) << log;
    for (const std::string& line : nearLines) EXPECT_TRUE(line.ends_with(" \"10-near\"")) << line;
    for (const std::string& line : farLines) EXPECT_TRUE(line.ends_with(" \"20-far\"")) << line;
    EXPECT_NE(nearLines[0].find(" ruvbig5.dll "), std::string::npos) << nearLines[0];
}

// A profile's szClients chooses among the clients the allow-list lets in;
// one it names beyond them is still refused, and nothing of it is read.
TEST_F(LanProfiles, NoProfileLetsInARefusedClient) {
    Origin page(Origin::Script{{{kUndeclared}}}, testsupport::ListenInLan(kLanClientV4));
    ruv_.Start(Setting("szListenAddress", "0.0.0.0") + Setting("szAllowedClients", kLanClientV4) +
               Profile("lan", Setting("szClients", "10.77.0.0/24") + Setting("szFontName", "Lan Font")));
    const std::string request = Get(HostPort(kLanClientV4, page.port()), "/p.html");
    EXPECT_EQ(testsupport::ExchangeFromLan(kLanHostV4, ruv_.port(), request, kLanStrangerV4),
              pages::ClientForbidden(kLanStrangerV4));
    EXPECT_EQ(page.Connections(), 0u);
    const std::string served = testsupport::ExchangeFromLan(kLanHostV4, ruv_.port(), request, kLanClientV4);
    EXPECT_NE(served.find("<FONT FACE=\"Lan Font\">"), std::string::npos) << served;
}

// On loopback, the User-Agent alone: a case-blind part of it chooses the
// profile, the first by name of those that hold; a browser without it gets
// the main settings, and the status page says which served the visitor.
TEST(LoopbackProfiles, TheUserAgentChoosesTheProfile) {
    testsupport::TempHome home;
    testsupport::RunningRuv ruv;
    Origin page(Origin::Script{{{kSjisPage}}});
    ruv.Start("\"bAccessLog\"=dword:00000001\n" +
              Profile("b-any-msie", Setting("szUserAgent", "MSIE") + Setting("szFontName", "Later")) +
              Profile("A-msie5", Setting("szUserAgent", "msie 5") + Setting("szFontName", "Win98 Font")));
    const std::string at = HostPort("127.0.0.1", page.port());
    struct Case {
        std::string userAgent;  // "" none
        std::string font;
        std::string profile;
    };
    const std::vector<Case> cases = {
        {"Mozilla/4.0 (compatible; MSIE 5.01; Windows 98)", "Win98 Font", "A-msie5"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows 98)", "Later", "b-any-msie"},
        {"Mozilla/3.0 (Macintosh; I; PPC)", "CEFONT", "-"},
        {"", "CEFONT", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userAgent);
        const std::string more = c.userAgent.empty() ? "" : "User-Agent: " + c.userAgent + "\r\n";
        const std::string answer = ruv.Exchange(Get(at, "/p.html", more));
        EXPECT_NE(answer.find("<FONT FACE=\"" + c.font + "\">&#26085;&#26412;"), std::string::npos) << answer;
    }
    const std::string status =
        ruv.Exchange("GET / HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.5)\r\n\r\n");
    EXPECT_NE(status.find("This browser is served by <B>profile A-msie5</B>"), std::string::npos) << status;
    EXPECT_LT(status.find("<TD>A-msie5</TD>"), status.find("<TD>b-any-msie</TD>")) << "in the order they are tried";
    ruv.Stop();
    const std::string log = testsupport::ReadFile(platform::AccessLogFilePath());
    std::vector<std::string> lines = LogLinesOf(log, "127.0.0.1");
    ASSERT_EQ(lines.size(), cases.size() + 1) << log;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(" \"" + cases[i].profile + "\"")) << lines[i];
}

// A profile value that cannot be taken is reported as a main one is, the
// profile named, and the main settings' value serves in its place.
// szOutput per profile: the same UTF-8 page goes to each browser in the form
// its profile names, and to the others in the main settings' FONT form.
TEST(LoopbackProfiles, EachProfileGetsItsOutputForm) {
    testsupport::TempHome home;
    testsupport::RunningRuv ruv;
    // 日本 and U+00E9, which Shift_JIS lacks.
    Origin page(Origin::Script{{{"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                                 "<P>\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9</P>"}}});
    ruv.Start(Profile("1-sjis", Setting("szUserAgent", "MSIE 5") + Setting("szOutput", "shift_jis")) +
              Profile("2-ncr", Setting("szUserAgent", "Palm") + Setting("szOutput", "NCR")));
    const std::string at = HostPort("127.0.0.1", page.port());
    struct Case {
        std::string userAgent;
        std::string body;  // what follows the header
        std::string type;  // the Content-Type header field the browser gets
    };
    const std::vector<Case> cases = {
        {"Mozilla/4.0 (compatible; MSIE 5.01)", "<P>\x93\xfa\x96\x7b &#233;</P>", "Content-Type: text/html; charset=Shift_JIS"},
        {"Mozilla/4.0 (PalmOS)", "<P>&#26085;&#26412; &#233;</P>", "Content-Type: text/html; charset=utf-8"},
        {"Mozilla/3.0 (Macintosh)", "<P><FONT FACE=\"CEFONT\">&#26085;&#26412;</FONT> &#233;</P>",
         "Content-Type: text/html; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userAgent);
        const std::string answer = ruv.Exchange(Get(at, "/p.html", "User-Agent: " + c.userAgent + "\r\n"));
        const std::size_t end = answer.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << answer;
        EXPECT_EQ(answer.substr(end + 4), c.body);
        EXPECT_NE(answer.substr(0, end).find(c.type), std::string::npos) << answer;
    }
}

TEST(LoopbackProfiles, ABadValueIsReportedAndLeftOut) {
    testsupport::TempHome home;
    testsupport::RunningRuv ruv;
    Origin page(Origin::Script{{{kSjisPage}}});
    ruv.Start("\"iFontSize\"=dword:00000002\n" +
              Profile("bad", "\"iFontSize\"=dword:00000009\n" + Setting("szOutput", "utf-7") +
                                 Setting("szClients", "127.0.0.1; ::1") + Setting("szFontName", "Bad Font")));
    const std::string answer = ruv.Get(page.port(), "/p.html");
    EXPECT_NE(answer.find("<FONT SIZE=2 FACE=\"CEFONT\">"), std::string::npos)
        << "no client named: the main settings serve. " << answer;
    const std::string err = ruv.Stderr();
    EXPECT_NE(err.find("ruv: Profiles\\bad: iFontSize: 9 is not a number from 0 to 7; using 2\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("ruv: Profiles\\bad: szOutput: \"utf-7\" is not font, ncr,"), std::string::npos) << err;
    EXPECT_NE(err.find("ruv: Profiles\\bad: szClients: \"127.0.0.1; ::1\" is not an address or CIDR block; it is "
                       "ignored (separate addresses with commas: \"127.0.0.1, ::1\")\n"),
              std::string::npos)
        << err;
    const std::string status = ruv.Exchange("GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(status.find("Profiles\\bad: iFontSize: 9"), std::string::npos) << status;
}

}  // namespace
