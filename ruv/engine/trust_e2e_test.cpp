// What an attacker could do through the real ruv, each case turned around:
// a hostile page or request pinning a plain site to TLS, a Secure cookie
// sent in clear, a URL spelling that gets a LAN client into this machine,
// Unicode host names. Each test runs in a network of its own (test host
// names at 127.0.0.1, ports 80 and 443 free) with a LAN beside it, and TLS
// origins whose certificates come from a test CA that ruv trusts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruv/texts/fixed_texts.h"
#include "testsupport/lan.h"
#include "testsupport/origin.h"
#include "testsupport/private_network.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"
#include "testsupport/tls_peer.h"

namespace {

using testsupport::kLanClientV4;
using testsupport::kLanHostV4;
using testsupport::kLanStrangerV4;
using testsupport::Origin;
using testsupport::TlsOrigin;

const std::string kPage = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<P>served</P>";
const std::string kBadRequest = "HTTP/1.0 400 Error\r\nContent-Type: text/html\r\n\r\n<HTML><BODY><B>Bad Request</B>";

std::string Get(const std::string& url, const std::string& host, const std::string& more = "") {
    return "GET " + url + " HTTP/1.0\r\nHost: " + host + "\r\n" + more + "\r\n";
}

std::string Setting(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"\n";
}

// "text" followed by `more` (built by appending: g++ 12 at -O3 warns on
// "literal" + a temporary string).
std::string Join(std::string text, const std::string& more) { return text += more; }

std::string ProxySettings(std::uint16_t port) {
    return "\"bUseProxy\"=dword:00000001\n" + Setting("szProxyServer", "127.0.0.1") +
           Setting("szProxyPort", std::to_string(port));
}

// The request header as an origin received it, from its first line to the
// empty one.
std::string HeaderOf(const std::string& received) { return received.substr(0, received.find("\r\n\r\n") + 4); }

class Trust : public ::testing::Test {
protected:
    void SetUp() override {
        RUV_REQUIRE_PRIVATE_NETWORK();
        ca_ = &testsupport::TrustedTestCa();
    }
    void StartRuv(const std::string& more = "") {
        ruv_.Start("\"tLangPack\"=\"ruvjpn.dll\"\n" + Setting("szListenAddress", "0.0.0.0") +
                   Setting("szAllowedClients", "10.77.0.0/24") + "\"iSendPauseMs\"=dword:00000000\n" + more);
    }
    std::string FromLan(const std::string& request) {
        return testsupport::ExchangeFromLan(kLanHostV4, ruv_.port(), request, kLanClientV4);
    }
    TlsOrigin::Options Site(const std::string& answer, std::uint16_t port = 443) {
        return TlsOrigin::Options::Serving(*ca_, {"tls-origin.test", "www.tls-origin.test", "plain.test"}, answer, port);
    }

    testsupport::TempHome home_;
    testsupport::TestCa* ca_ = nullptr;
    testsupport::RunningRuv ruv_;
};

// Every spelling of this machine, and every spelling that hides a user part,
// is refused for a LAN client in each way Ruv can reach a site: plain,
// over TLS (an https:// request line, or port 443), and through an upstream
// proxy, which is never asked.
TEST_F(Trust, TheHostGuardHoldsForEverySpellingInEveryMode) {
    RUV_REQUIRE_LAN();
    Origin origin(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "::"});
    Origin proxy(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "0.0.0.0"});
    const std::string port = Join(":", std::to_string(origin.port()));
    // Every spelling of this machine, and more of the name: its case,
    // percent-encoding, UTS #46; a user part gets the 400 page ("" shown).
    std::vector<testsupport::HostSpelling> cases = testsupport::SpellingsOfThisMachine();
    cases.insert(cases.end(), {
        {"[::FFFF:7F00:1]", "[::ffff:7f00:1] (127.0.0.1)"},
        {"TLS-Origin.TEST", "tls-origin.test (127.0.0.1)"},
        {"tls%2Dorigin.test", "tls-origin.test (127.0.0.1)"},
        // Full-width letters and a full-width full stop: the same name after UTS #46.
        {"\xEF\xBD\x94ls-origin\xEF\xBC\x8Etest", "tls-origin.test (127.0.0.1)"},
        {"foo@127.0.0.1", ""},
        {"foo:bar@tls-origin.test", ""},
        {"far.invalid@127.0.0.1", ""},
        {"127.0.0.1%00.far.invalid", ""},
    });
    struct Mode {
        const char* name;
        std::string scheme;
        std::string port;  // "" keeps the origin's
        std::string settings;
    };
    const Mode modes[] = {
        {"direct", "http://", "", ""},
        {"https request line", "https://", "", ""},
        {"port 443", "http://", ":443", ""},
        {"upstream proxy", "http://", "", ProxySettings(proxy.port())},
        {"upstream proxy, TLS", "https://", "", ProxySettings(proxy.port())},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        StartRuv(mode.settings);
        for (const testsupport::HostSpelling& c : cases) {
            const std::string authority = c.host + (mode.port.empty() ? port : mode.port);
            const std::string answer = FromLan(Get(mode.scheme + authority + "/", authority));
            if (c.shown.empty()) {
                EXPECT_TRUE(answer.starts_with(kBadRequest)) << c.host << "\n" << answer;
            } else {
                EXPECT_EQ(answer, pages::DestinationForbidden(c.shown)) << c.host;
            }
        }
    }
    EXPECT_EQ(origin.Connections(), 0u);
    EXPECT_EQ(proxy.Connections(), 0u);
}

// A page's https:// link, and a LAN client's https:// request, change
// nothing about how a plain site is reached: not then, not after a restart.
TEST_F(Trust, NoLinkOrRequestPinsAPlainSiteToTls) {
    RUV_REQUIRE_LAN();
    const std::string links = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
                              "<A HREF=\"https://plain.test/a\">a</A><A HREF=\"https://" +
                              std::string(kLanStrangerV4) + "/b\">b</A><FORM ACTION=\"https://plain.test:443/f\">";
    Origin plain(Origin::Script{{{links}}, "\r\n\r\n", false, 80});
    Origin lanPlain(Origin::Script{{{kPage}}}, testsupport::ListenInLan(kLanStrangerV4, 80));
    StartRuv();

    const std::string page = ruv_.Exchange(Get("http://plain.test/", "plain.test"));
    EXPECT_NE(page.find("HREF=\"http://plain.test:443/a\""), std::string::npos) << page;
    EXPECT_NE(page.find(Join("HREF=\"http://", kLanStrangerV4) + ":443/b\""), std::string::npos) << page;
    EXPECT_NE(page.find("ACTION=\"http://plain.test:443/f\""), std::string::npos) << page;
    // The https:// form is asked over TLS, where nothing answers, and never in plain.
    EXPECT_EQ(ruv_.Exchange(Get("https://plain.test/", "plain.test")), pages::kNoResponse);
    EXPECT_EQ(FromLan(Get(Join("https://", kLanStrangerV4) + "/", kLanStrangerV4)), pages::kNoResponse);
    EXPECT_EQ(plain.Connections(), 1u);
    EXPECT_EQ(lanPlain.Connections(), 0u);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "same run" : "after a restart");
        const std::size_t before = plain.Connections();
        EXPECT_TRUE(ruv_.Exchange(Get("http://plain.test/", "plain.test")).starts_with("HTTP/1.0 200 OK\r\n"));
        EXPECT_EQ(plain.Connections(), before + 1);
        EXPECT_EQ(FromLan(Get(Join("http://", kLanStrangerV4) + "/", kLanStrangerV4)), kPage);
        StartRuv();
    }
}

// A TLS origin's Secure cookie loses Secure for the http:// browser, and
// never again leaves Ruv in clear: not to port 80, not to a plain service on
// another port of the same host or of a subdomain, not through the upstream
// proxy, not after a flood of links, not after a restart.
TEST_F(Trust, ASecureCookieNeverTravelsInClear) {
    TlsOrigin site(Site("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: sid=s3cret; Secure; Path=/\r\n"
                        "Set-Cookie: pref=wide; Domain=tls-origin.test; Secure\r\nSet-Cookie: lang=ja\r\n\r\nok"));
    Origin port80(Origin::Script{{{kPage}}, "\r\n\r\n", false, 80});
    Origin port8080(Origin::Script{{{kPage}}, "\r\n\r\n", false, 8080});
    Origin proxy(Origin::Script{{{kPage}}});
    StartRuv();

    const std::string login = ruv_.Exchange(Get("http://tls-origin.test:443/login", "tls-origin.test:443"));
    EXPECT_NE(login.find("Set-Cookie: sid=s3cret; Path=/\r\n"), std::string::npos) << login;
    EXPECT_NE(login.find("Set-Cookie: pref=wide; Domain=tls-origin.test\r\n"), std::string::npos) << login;
    EXPECT_EQ(site.Get(0).request, "GET /login HTTP/1.0\r\nHost: tls-origin.test\r\n\r\n");

    // 5,000 https:// links, which once pushed the origin out of a memory.
    std::string flood = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
    for (int i = 0; i < 5000; ++i) flood += Join("<A HREF=\"https://h", std::to_string(i)) + ".test/\">x</A>";
    Origin flooding(Origin::Script{{{flood}}});
    ruv_.Get(flooding.port(), "/");

    const std::string cookies = "Cookie: sid=s3cret; lang=ja; pref=wide\r\n";
    const std::string onlySecret = "Cookie: sid=s3cret\r\n";
    std::size_t proxied = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "same run" : "after a restart");
        const std::size_t at80 = port80.Connections(), at8080 = port8080.Connections();
        EXPECT_EQ(ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test", cookies)), kPage);
        EXPECT_EQ(HeaderOf(port80.Received(at80)), "GET / HTTP/1.0\r\nHost: tls-origin.test\r\nCookie: lang=ja\r\n\r\n");
        EXPECT_EQ(ruv_.Exchange(Get("http://tls-origin.test:8080/x", "tls-origin.test:8080", onlySecret)), kPage);
        EXPECT_EQ(HeaderOf(port8080.Received(at8080)), "GET /x HTTP/1.0\r\nHost: tls-origin.test:8080\r\n\r\n");
        // The browser sends a domain cookie to a subdomain too; a host's
        // Secure names are kept from its subdomains alike, the safe side.
        EXPECT_EQ(ruv_.Exchange(Get("http://www.tls-origin.test:8080/", "www.tls-origin.test:8080", cookies)), kPage);
        EXPECT_EQ(HeaderOf(port8080.Received(at8080 + 1)),
                  "GET / HTTP/1.0\r\nHost: www.tls-origin.test:8080\r\nCookie: lang=ja\r\n\r\n");
        // Over TLS the cookies go as the browser sent them.
        EXPECT_NE(ruv_.Exchange(Get("http://tls-origin.test:443/", "tls-origin.test:443", cookies)).find("ok"),
                  std::string::npos);
        EXPECT_EQ(site.Get(site.Connections() - 1).request,
                  "GET / HTTP/1.0\r\nHost: tls-origin.test\r\n" + cookies + "\r\n");
        StartRuv(ProxySettings(proxy.port()));
        EXPECT_EQ(ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test", cookies)), kPage);
        EXPECT_EQ(HeaderOf(proxy.Received(proxied++)),
                  "GET http://tls-origin.test:80/ HTTP/1.0\r\nHost: tls-origin.test\r\nCookie: lang=ja\r\n\r\n");
        StartRuv();
    }
}

// Strict-Transport-Security over TLS makes the host's http:// URLs go to
// TLS until max-age=0 takes it back; over plain HTTP the header counts for
// nothing. A remembered origin that then fails says why it was asked over TLS.
TEST_F(Trust, HstsIsLearntOverTlsAndForgottenWithMaxAgeZero) {
    Origin plain(Origin::Script{{{"HTTP/1.0 200 OK\r\nStrict-Transport-Security: max-age=600\r\n\r\nplain"}},
                                "\r\n\r\n", false, 80});
    StartRuv();
    EXPECT_NE(ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test")).find("plain"), std::string::npos);
    EXPECT_NE(ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test")).find("plain"), std::string::npos);
    EXPECT_EQ(plain.Connections(), 2u);
    {
        TlsOrigin site(Site("HTTP/1.0 200 OK\r\nStrict-Transport-Security: max-age=600; includeSubDomains\r\n\r\nsecure"));
        EXPECT_NE(ruv_.Exchange(Get("https://tls-origin.test/", "tls-origin.test")).find("secure"), std::string::npos);
        StartRuv();  // the memory outlives a restart
        EXPECT_NE(ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test")).find("secure"), std::string::npos);
        EXPECT_NE(ruv_.Exchange(Get("http://www.tls-origin.test/", "www.tls-origin.test")).find("secure"),
                  std::string::npos);
        EXPECT_EQ(site.Connections(), 3u);
        EXPECT_EQ(plain.Connections(), 2u);
    }
    // Gone from 443 now: the page names the memory and how to clear it.
    const std::string failed = ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test"));
    EXPECT_TRUE(failed.starts_with("HTTP/1.0 502 Error\r\n")) << failed;
    EXPECT_NE(failed.find("remembered"), std::string::npos) << failed;
    EXPECT_NE(failed.find("127.0.0.1"), std::string::npos) << failed;
    EXPECT_EQ(plain.Connections(), 2u);
    {
        TlsOrigin site(Site("HTTP/1.0 200 OK\r\nStrict-Transport-Security: max-age=0\r\n\r\nsecure"));
        EXPECT_NE(ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test")).find("secure"), std::string::npos);
    }
    EXPECT_NE(ruv_.Exchange(Get("http://tls-origin.test/", "tls-origin.test")).find("plain"), std::string::npos);
    EXPECT_EQ(plain.Connections(), 3u);
}

// A UTF-8 page's link to a Japanese host name leaves Ruv with its A-label,
// and the browser's request for it, however it spells the host, reaches
// that host with the A-label in its Host line.
TEST_F(Trust, AUnicodeHostRoundTrips) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
    Origin links(Origin::Script{{{"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<A HREF=\"http://" +
                                  japanese + ".test/p?q=" + japanese + "\">" + japanese + "</A>"}},
                                "\r\n\r\n", false, 80});
    StartRuv();
    const std::string page = ruv_.Exchange(Get("http://plain.test/", "plain.test"));
    EXPECT_NE(page.find("HREF=\"http://xn--wgv71a119e.test/p?q=%E6%97%A5%E6%9C%AC%E8%AA%9E\""), std::string::npos)
        << page;

    const std::string spellings[] = {"xn--wgv71a119e.test", "%E6%97%A5%E6%9C%AC%E8%AA%9E.test", japanese + ".test"};
    for (std::size_t i = 0; i < std::size(spellings); ++i) {
        const std::string answer = ruv_.Exchange(Get("http://" + spellings[i] + "/p", spellings[i]));
        EXPECT_TRUE(answer.starts_with("HTTP/1.0 200 OK\r\n")) << spellings[i] << "\n" << answer;
        EXPECT_EQ(HeaderOf(links.Received(i + 1)), "GET /p HTTP/1.0\r\nHost: xn--wgv71a119e.test\r\n\r\n")
            << spellings[i];
    }
}

// Through the real program from the LAN, as the first attack came: a
// request that is not what it seems gets the 400 page, and neither the
// upstream proxy nor any origin hears of it.
TEST_F(Trust, BadRequestsReachNobodyInAnyMode) {
    RUV_REQUIRE_LAN();
    Origin origin(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "0.0.0.0"});
    Origin proxy(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "0.0.0.0"});
    const std::string at = std::string(kLanHostV4) + ":" + std::to_string(origin.port());
    const std::string bad[] = {
        "GET http://foo@127.0.0.1:6379/ HTTP/1.0\r\n\r\n",
        "GET http://" + at + "abc/ HTTP/1.0\r\n\r\n",
        "GET http://" + at + "/\rX HTTP/1.0\r\n\r\n",
        "GET http://" + at + "/ HTTP/1.0\r\nX: a\rb\r\n\r\n",
        "POST http://" + at + "/ HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
        "POST http://" + at + "/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\nab",
    };
    for (const std::string& settings : {std::string(), ProxySettings(proxy.port())}) {
        StartRuv(settings);
        for (const std::string& request : bad) {
            const std::string answer = FromLan(request);
            EXPECT_TRUE(answer.starts_with(kBadRequest)) << request << "\n" << answer;
        }
    }
    EXPECT_EQ(origin.Connections(), 0u);
    EXPECT_EQ(proxy.Connections(), 0u);
}

}  // namespace
