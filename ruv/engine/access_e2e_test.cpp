// The real ruv serving a small home network: who is let in, and that
// nobody from elsewhere gets into the machine Ruv runs on. Each test runs
// in a network of its own with a second namespace for the LAN beside it
// (testsupport/lan.h); ruv listens on every IPv4 address of this side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/paths.h"
#include "ruv/texts/fixed_texts.h"
#include "testsupport/lan.h"
#include "testsupport/origin.h"
#include "testsupport/private_network.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"
#include "testsupport/tls_peer.h"

namespace {

using testsupport::kLanClientV4;
using testsupport::kLanClientV6;
using testsupport::kLanHostV4;
using testsupport::kLanStrangerV4;
using testsupport::Origin;

const std::string kPage = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<P>served</P>";

std::string Get(const std::string& hostAndPort, const std::string& path = "/page.html") {
    return "GET http://" + hostAndPort + path + " HTTP/1.0\r\nHost: " + hostAndPort + "\r\n\r\n";
}

// ":port" (built by appending: g++ 12 at -O3 warns on "literal" + a
// temporary string).
std::string PortPart(std::uint16_t port) {
    std::string text(":");
    text += std::to_string(port);
    return text;
}

std::string Setting(const std::string& name, const std::string& value) {
    return "\"" + name + "\"=\"" + value + "\"\n";
}

class LanAccess : public ::testing::Test {
protected:
    void SetUp() override {
        RUV_REQUIRE_PRIVATE_NETWORK();
        RUV_REQUIRE_LAN();
    }
    // ruv on every IPv4 address of this side, with `allowed` as
    // szAllowedClients (none when empty) and `more` settings lines.
    void StartRuv(const std::string& allowed, const std::string& more = "") {
        std::string lines = "\"tLangPack\"=\"ruvjpn.dll\"\n" + Setting("szListenAddress", "0.0.0.0") + more;
        if (!allowed.empty()) lines += Setting("szAllowedClients", allowed);
        ruv_.Start(lines);
    }
    // `request` sent to ruv from `source` on the LAN; `closed` as Exchange.
    std::string FromLan(const std::string& request, const std::string& source = kLanClientV4,
                        bool* closed = nullptr) {
        return testsupport::ExchangeFromLan(kLanHostV4, ruv_.port(), request, source, closed);
    }
    // A web server on the LAN at `address`.
    static Origin LanOrigin(const std::string& address) {
        return Origin(Origin::Script{{{kPage}}}, testsupport::ListenInLan(address));
    }

    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

// With default settings the LAN gets one page naming its address and the
// setting that lets it in; nothing reaches the origin. Loopback is served.
TEST_F(LanAccess, ByDefaultALanClientIsRefusedAndNothingSent) {
    Origin origin(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "0.0.0.0"});
    StartRuv("");
    bool closed = false;
    const std::string target = std::string(kLanHostV4) + PortPart(origin.port());
    EXPECT_EQ(FromLan(Get(target), kLanClientV4, &closed), pages::ClientForbidden(kLanClientV4));
    EXPECT_TRUE(closed);
    EXPECT_EQ(pages::ClientForbidden(kLanClientV4).find("szAllowedClients") != std::string::npos, true);
    EXPECT_EQ(origin.Connections(), 0u);
    EXPECT_EQ(ruv_.Get(origin.port()), kPage);
}

// szAllowedClients lets in exactly what it names, IPv4 and IPv6 alike.
TEST_F(LanAccess, AllowedClientsAreServedAndAStrangerIsNot) {
    Origin lanOrigin = LanOrigin(kLanStrangerV4);
    const std::string target = std::string(kLanStrangerV4) + PortPart(lanOrigin.port());

    StartRuv("10.77.0.0/24, fd77::/64");
    EXPECT_EQ(FromLan(Get(target), kLanClientV4), kPage);
    EXPECT_EQ(FromLan(Get(target), kLanStrangerV4), kPage);
    EXPECT_TRUE(lanOrigin.WaitFor(0, "GET /page.html HTTP/1.0\r\n"));

    StartRuv(kLanClientV4);
    EXPECT_EQ(FromLan(Get(target), kLanClientV4), kPage);
    const std::size_t seen = lanOrigin.Connections();
    EXPECT_EQ(FromLan(Get(target), kLanStrangerV4), pages::ClientForbidden(kLanStrangerV4));
    EXPECT_EQ(lanOrigin.Connections(), seen) << "nothing forwarded for the stranger";

    // An entry that does not parse lets nobody in.
    StartRuv("10.77.0.0/33");
    EXPECT_EQ(FromLan(Get(target), kLanClientV4), pages::ClientForbidden(kLanClientV4));
}

TEST_F(LanAccess, AnAllowedIPv6ClientIsServedAndAnotherIsNot) {
    Origin lanOrigin = LanOrigin(kLanClientV6);
    const std::string target = std::string("[") + kLanClientV6 + "]" + PortPart(lanOrigin.port());
    for (const char* allowed : {"fd77::/64", "fd77::3"}) {
        ruv_.Start("\"tLangPack\"=\"ruvjpn.dll\"\n" + Setting("szListenAddress", testsupport::kLanHostV6) +
                   Setting("szAllowedClients", allowed));
        const std::string answer =
            testsupport::ExchangeFromLan(testsupport::kLanHostV6, ruv_.port(), Get(target), kLanClientV6);
        EXPECT_EQ(answer, allowed == std::string("fd77::/64") ? kPage : pages::ClientForbidden(kLanClientV6))
            << allowed;
    }
    EXPECT_EQ(lanOrigin.Connections(), 1u);
}

// Every spelling of this machine a LAN client might send is refused with a
// page naming it, before any connection; the same URLs serve loopback.
TEST_F(LanAccess, NoLanClientGetsIntoTheHostByAnySpelling) {
    Origin origin(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "::"});  // every address, both families
    const std::string port = PortPart(origin.port());
    const std::vector<testsupport::HostSpelling>& cases = testsupport::SpellingsOfThisMachine();
    StartRuv("10.77.0.0/24");
    for (const testsupport::HostSpelling& c : cases) {
        bool closed = false;
        EXPECT_EQ(FromLan(Get(c.host + port), kLanClientV4, &closed), pages::DestinationForbidden(c.shown))
            << c.host;
        EXPECT_TRUE(closed) << c.host;
    }
    EXPECT_EQ(origin.Connections(), 0u);
    for (const testsupport::HostSpelling& c : cases) EXPECT_EQ(ruv_.Exchange(Get(c.host + port)), kPage) << c.host;

    // Link-local is refused even where no interface of this machine has it,
    // and so is the https:// form, which goes to TLS.
    EXPECT_EQ(FromLan(Get("[fe80::99]" + port)), pages::DestinationForbidden("[fe80::99]"));
    EXPECT_EQ(FromLan("GET https://tls-origin.test/ HTTP/1.0\r\n\r\n"),
              pages::DestinationForbidden("tls-origin.test (127.0.0.1)"));
}

// The same guard on the TLS path: port 443 always goes over TLS, and a
// LAN client asking for this machine there is refused before any
// connection, while the same URLs reach the TLS origin for loopback.
TEST_F(LanAccess, NoLanClientGetsIntoTheHostOverTls) {
    testsupport::TestCa& ca = testsupport::TrustedTestCa();
    testsupport::TlsOrigin origin({ca.Issue({"tls-origin.test"}, {"127.0.0.1"}), Origin::Script{{{kPage}}}, 443});
    ASSERT_EQ(origin.port(), 443);
    StartRuv("10.77.0.0/24");
    const std::vector<std::string> hosts = {"tls-origin.test:443", "127.0.0.1:443", "127.1:443",
                                            "[::ffff:127.0.0.1]:443"};
    for (const std::string& host : hosts) {
        const std::string shown = host.substr(0, host.rfind(':'));
        EXPECT_EQ(FromLan(Get(host)), pages::DestinationForbidden(shown == "127.0.0.1" ? shown : shown + " (127.0.0.1)"))
            << host;
    }
    EXPECT_EQ(origin.Connections(), 0u);
    EXPECT_EQ(ruv_.Exchange(Get("tls-origin.test:443")), kPage);
    EXPECT_TRUE(origin.Get(0).handshake);
}

// The local file server is for this machine's own user: a LAN client that
// is let in still gets the file server's Forbidden.
TEST_F(LanAccess, TheFileServerRefusesTheLan) {
    testsupport::WriteFile(home_.path() + "/a.txt", "secret");
    StartRuv("10.77.0.0/24");
    EXPECT_EQ(FromLan("GET http://localhost" + home_.path() + "/a.txt HTTP/1.0\r\n\r\n"), pages::kForbidden);
    EXPECT_NE(ruv_.Exchange("GET http://localhost" + home_.path() + "/a.txt HTTP/1.0\r\n\r\n").find("secret"),
              std::string::npos);
}

// An IPv6 origin, with and without a port, for the browser on this machine.
TEST_F(LanAccess, AnIPv6OriginIsServedForLoopback) {
    Origin origin(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "::1"});
    Origin port80(Origin::Script{{{kPage}}, "\r\n\r\n", false, 80, "::1"});
    StartRuv("");
    const std::string hostAndPort = "[::1]" + PortPart(origin.port());
    EXPECT_EQ(ruv_.Exchange(Get(hostAndPort)), kPage);
    EXPECT_EQ(origin.Received(0), "GET /page.html HTTP/1.0\r\nHost: " + hostAndPort + "\r\n\r\n");
    EXPECT_EQ(ruv_.Exchange(Get("[::1]")), kPage);
    EXPECT_EQ(port80.Received(0), "GET /page.html HTTP/1.0\r\nHost: [::1]\r\n\r\n");
}

// A name with an IPv6 and an IPv4 address is tried at each in turn until
// one answers, whichever the resolver puts first.
TEST_F(LanAccess, ANameIsTriedAtEachOfItsAddressesInTurn) {
    const std::string hosts = testsupport::ReadFile("/etc/hosts");
    struct Restore {
        const std::string& text;
        ~Restore() { testsupport::WriteFile("/etc/hosts", text); }
    } restore{hosts};
    // This process's own hosts file (its mount namespace is private).
    testsupport::WriteFile("/etc/hosts", hosts + "::1\tboth.test\n127.0.0.1\tboth.test\n");
    StartRuv("");
    for (const char* address : {"::1", "127.0.0.1"}) {
        Origin origin(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, address});
        EXPECT_EQ(ruv_.Exchange(Get("both.test" + PortPart(origin.port()))), kPage) << address;
    }
}

// Ruv's own listener, on every address, is never asked by Ruv itself.
TEST_F(LanAccess, RuvNeverConnectsToItsOwnListener) {
    StartRuv(kLanClientV4);
    const std::string port = PortPart(ruv_.port());
    // Answered as a visit to Ruv itself (Get asks for /page.html: Ruv's own
    // not-found page), from loopback and from an allowed LAN client alike.
    for (const std::string host : {"127.0.0.1", "127.0.0.2", "0.0.0.0", kLanHostV4}) {
        EXPECT_TRUE(ruv_.Exchange(Get(host + port)).starts_with("HTTP/1.0 404 ")) << host;
        EXPECT_TRUE(FromLan(Get(host + port)).starts_with("HTTP/1.0 404 ")) << host;
    }
    const std::string status = FromLan(Get(std::string(kLanHostV4) + port, "/"));
    EXPECT_NE(status.find("Ruv Ver.0.8"), std::string::npos) << status;
}

// Through an upstream proxy the destination is still looked up and checked
// here first; a name that does not resolve here is the proxy's to find.
TEST_F(LanAccess, TheUpstreamProxyIsNotAskedForTheHost) {
    Origin proxy(Origin::Script{{{kPage}}, "\r\n\r\n", false, 0, "0.0.0.0"});
    StartRuv("10.77.0.0/24", "\"bUseProxy\"=dword:00000001\n" + Setting("szProxyServer", "127.0.0.1") +
                                 Setting("szProxyPort", std::to_string(proxy.port())));
    EXPECT_EQ(FromLan(Get("127.1:8080")), pages::DestinationForbidden("127.1 (127.0.0.1)"));
    EXPECT_EQ(FromLan(Get("tls-origin.test")), pages::DestinationForbidden("tls-origin.test (127.0.0.1)"));
    EXPECT_EQ(proxy.Connections(), 0u);

    EXPECT_EQ(FromLan(Get("far.invalid")), kPage);
    EXPECT_EQ(proxy.Received(0), "GET http://far.invalid:80/page.html HTTP/1.0\r\nHost: far.invalid\r\n\r\n");
    EXPECT_EQ(ruv_.Exchange(Get("127.1:8080")), kPage);
    EXPECT_EQ(proxy.Received(1), "GET http://127.1:8080/page.html HTTP/1.0\r\nHost: 127.1:8080\r\n\r\n");
}

}  // namespace

namespace {

// A browser on the LAN that visits Ruv itself: the proxy auto-config names
// the address it reached Ruv by, and the status page lists the listeners.
TEST_F(LanAccess, ALanBrowserGetsAPacForTheAddressItReached) {
    StartRuv(kLanClientV4, "\"bAccessLog\"=dword:00000001\n");
    const std::string pac = FromLan("GET /proxy.pac HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(pac.starts_with("HTTP/1.0 200 OK\r\n")) << pac;
    EXPECT_NE(pac.find("application/x-ns-proxy-autoconfig"), std::string::npos) << pac;
    EXPECT_NE(pac.find("PROXY " + std::string(kLanHostV4) + PortPart(ruv_.port())), std::string::npos) << pac;
    const std::string status = FromLan("GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(status.find("0.0.0.0" + PortPart(ruv_.port())), std::string::npos) << status;
    // A stranger is refused, and the refusal is logged with its address.
    FromLan("GET /proxy.pac HTTP/1.0\r\n\r\n", "10.77.0.3");
    ruv_.Stop();
    const std::string log = testsupport::ReadFile(platform::AccessLogFilePath());
    EXPECT_NE(log.find(std::string(kLanClientV4) + " - - ["), std::string::npos) << log;
    EXPECT_NE(log.find("10.77.0.3 - - ["), std::string::npos) << log;
    EXPECT_NE(log.find("\" 403 "), std::string::npos) << log;
}

}  // namespace
