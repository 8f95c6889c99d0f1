// The route as a value: what a request line alone decides, and how a
// request for an origin reaches it, with nothing connected.
#include "ruv/engine/route.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/tls_origins.h"

namespace {
using Page = Refusal::Page;

// What a LineRoute is, in one comparable word.
std::string KindOf(const LineRoute& route) {
    // The page's number is part of the word, so refusals with different pages compare unequal; the
    // refusal's text is left out.
    if (const Refusal* r = std::get_if<Refusal>(&route)) return "refusal " + std::to_string(static_cast<int>(r->page));
    if (std::holds_alternative<OwnPage>(route)) return "own page";
    if (std::holds_alternative<LocalFile>(route)) return "local file";
    // With the other three alternatives ruled out, only RequestTarget is left. std::get would
    // throw if LineRoute gained a fifth alternative that is not tested above.
    return "origin " + std::get<RequestTarget>(route).host;
}

// Must spell a refusal exactly as KindOf does, since the tables compare the two strings.
std::string Refused(Page page) { return "refusal " + std::to_string(static_cast<int>(page)); }

TEST(RouteOfLine, SendsEachLineWhereItBelongs) {
    struct Case {
        std::string line;
        std::string kind;
    };
    // These expectations need the status page and https origins both switched on. The last path is
    // a slash and 259 letters, 260 UTF-16 units, which RouteOfTarget refuses because the length
    // reaches kLocalPathRoom.
    const Case cases[] = {
        {"GET / HTTP/1.0\r\n", "own page"},
        {"HEAD /proxy.pac HTTP/1.1\r\n", "own page"},
        {"GET http://localhost/docs/ HTTP/1.0\r\n", "local file"},
        {"GET http://site.example/ HTTP/1.0\r\n", "origin site.example"},
        {"GET https://site.example/ HTTP/1.0\r\n", "origin site.example"},
        {"CONNECT site.example:443 HTTP/1.1\r\n", Refused(Page::NoTunnel)},
        {"GET http://user@site.example/ HTTP/1.0\r\n", Refused(Page::BadRequest)},
        {"BREW http://site.example/ HTTP/1.0\r\n", Refused(Page::None)},
        // No room for it in the file server: refused whole, without a word.
        {"GET http://localhost/" + std::string(259, 'p') + " HTTP/1.0\r\n", Refused(Page::None)},
    };
    for (const Case& c : cases) EXPECT_EQ(KindOf(RouteOfLine(c.line)), c.kind) << c.line;

    // The path arrives as UTF-8 and is kept as UTF-16: the bytes C3 A9 become the one unit U+00E9,
    // and C3 A0 become U+00E0.
    const LineRoute local = RouteOfLine("GET http://localhost/d\xC3\xA9j\xC3\xA0/ HTTP/1.0\r\n");
    ASSERT_TRUE(std::holds_alternative<LocalFile>(local));
    EXPECT_EQ(std::get<LocalFile>(local).path, u"/d\u00E9j\u00E0/");
    // KindOf does not show the text, so the reason that a bad request carries from the parser is
    // checked separately.
    const LineRoute bad = RouteOfLine("GET http://user@site.example/ HTTP/1.0\r\n");
    EXPECT_FALSE(std::get<Refusal>(bad).text.empty());
}

// Both settings are shared by the whole process, so each is put back before the test ends; the
// other tests expect them on.
TEST(RouteOfLine, LeavesVisitsAndTunnelsToTheSettings) {
    ServiceSettings off = CopyServiceSettings();
    off.statusPage = false;
    SetServiceSettings(off);
    EXPECT_NE(KindOf(RouteOfLine("GET / HTTP/1.0\r\n")), "own page");
    SetServiceSettings(ServiceSettings{});

    SetHttpsOrigins(false);
    // With https origins off, RouteOfLine skips its own CONNECT check, and the line is refused by
    // the parser instead, without the NoTunnel page.
    EXPECT_EQ(KindOf(RouteOfLine("CONNECT site.example:443 HTTP/1.1\r\n")), Refused(Page::None));
    EXPECT_EQ(KindOf(RouteOfLine("GET https://site.example/ HTTP/1.0\r\n")), Refused(Page::None));
    SetHttpsOrigins(true);
}

// A request for `url`, as the reader records it.
ForwardedRequest RequestFor(const std::string& url) {
    ForwardedRequest request;
    // Only for URLs that lead to an origin: std::get throws for a localhost URL or a refused line.
    request.target = std::get<RequestTarget>(RouteOfLine("GET " + url + " HTTP/1.0\r\n"));
    std::optional<std::uint16_t> port = PortNumber(request.target.port);
    if (request.target.https && *port == 443) port = 80;
    request.origin = MakeHttpOrigin(request.target.host, *port);
    return request;
}

TEST(RouteToOrigin, ChoosesTlsTheProxyOrTheOriginItself) {
    using Way = OriginRoute::Way;
    const UpstreamProxy proxy{"proxy.example", "3128"};
    struct Case {
        std::string url;
        bool viaProxy;
        Way way;
    };
    const Case cases[] = {
        {"http://site.example/", false, Way::Direct},
        {"http://site.example/", true, Way::UpstreamProxy},
        {"https://site.example/", false, Way::TlsOrigin},
        {"https://site.example/", true, Way::TlsOrigin},
        {"http://site.example:443/", false, Way::TlsOrigin},
    };
    for (const Case& c : cases) {
        std::optional<OriginRoute> route =
            RouteToOrigin(RequestFor(c.url), c.viaProxy ? std::optional(proxy) : std::nullopt);
        ASSERT_TRUE(route) << c.url;
        EXPECT_EQ(route->way, c.way) << c.url << " via proxy " << c.viaProxy;
        EXPECT_FALSE(route->remembered) << c.url;
        // A TLS route keeps the proxy for its tunnel, so the proxy is present whenever one was
        // passed in, whichever way was chosen.
        EXPECT_EQ(route->proxy.has_value(), c.viaProxy) << c.url;
    }

    // An https:// URL without an origin Ruv could name goes nowhere.
    ForwardedRequest nameless = RequestFor("https://site.example/");
    // Without an origin the TLS branch is passed over, and the https check after it returns
    // nothing before the proxy or direct ways are reached.
    nameless.origin.reset();
    EXPECT_FALSE(RouteToOrigin(nameless, std::nullopt));

    // An origin Ruv remembers is asked over TLS, and says so.
    const ForwardedRequest remembered = RequestFor("http://tls.example/");
    KnownTlsOrigins().Remember(*remembered.origin);
    std::optional<OriginRoute> route = RouteToOrigin(remembered, std::optional(proxy));
    // The memory is shared by the process. Forgetting comes before the assertions, so a failed one
    // cannot leave the origin remembered for later tests.
    KnownTlsOrigins().Forget("tls.example");
    ASSERT_TRUE(route);
    // A proxy was passed as well, so this also shows that the memory is consulted before plain
    // HTTP to the proxy.
    EXPECT_EQ(route->way, Way::TlsOrigin);
    EXPECT_TRUE(route->remembered);
}

}  // namespace
