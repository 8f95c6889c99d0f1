// The upstream connector. Every failure becomes the Refusal its page tells
// the browser; a client from elsewhere is never led into this machine.
#include "ruv/engine/upstream_connect.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "libruv.h"
#include "platform/address.h"
#include "platform/connect.h"
#include "platform/text.h"
#include "ruv/engine/connection_registry.h"
#include "ruv/engine/own_endpoints.h"
#include "ruv/engine/secure_cookies.h"
#include "ruv/engine/service_settings.h"

namespace {
constexpr int kWaitMs = 1000;
// An upstream proxy's response to CONNECT: its header section, and how long
// it may take.
constexpr std::size_t kTunnelAnswerRoom = 8 * 1024;
constexpr std::chrono::seconds kTunnelPatience{30};

// How a connect ended, and the error page each failure gets.
enum class Reach { Connected, NoSocket, BadAddress, NotFound, Refused, Failed, Forbidden, Itself };

// The addresses a URL's host names, or why it names none: a bracketed IPv6
// address, the lenient dotted IPv4 forms for a host that begins with a
// digit, or else a name to look up.
struct Addresses {
    Reach failure = Reach::Connected;
    std::vector<platform::IpAddress> list;
};

Addresses AddressesOf(const char* host) {
    if (host[0] == '[') {
        std::optional<platform::IpAddress> a = platform::ParseIpAddress(host);
        if (!a) return {Reach::NotFound, {}};
        return {Reach::Connected, {*a}};
    }
    if (host[0] >= '0' && host[0] <= '9') {
        // A dotted address that does not parse is like an unreachable one.
        std::optional<std::uint32_t> a = platform::ParseIPv4(host);
        if (!a) return {Reach::BadAddress, {}};
        return {Reach::Connected, {platform::IpAddress::V4(*a)}};
    }
    std::vector<platform::IpAddress> found = platform::ResolveHost(host);
    if (found.empty()) return {Reach::NotFound, {}};
    return {Reach::Connected, std::move(found)};
}

// For a client from elsewhere: the address of `found` that leads into this
// machine, if one does. One is enough to refuse the host, so a name cannot
// mix a permitted address with a forbidden one.
std::optional<platform::IpAddress> IntoHost(const std::vector<platform::IpAddress>& found) {
    for (const platform::IpAddress& a : found)
        if (IsHostDestination(a)) return a;
    return std::nullopt;
}

// "host", or "host (address)" when the browser named the address otherwise.
std::string DestinationText(const std::string& host, const platform::IpAddress& address) {
    std::string shown = platform::FormatIpAddress(address);
    if (host == shown || host == "[" + shown + "]") return host;
    return host + " (" + shown + ")";
}

Refusal ForbiddenDestination(const std::string& host, const platform::IpAddress& address) {
    return {Refusal::Page::DestinationForbidden, DestinationText(host, address)};
}

Refusal RefusalFor(Reach r) {
    switch (r) {
    case Reach::NoSocket: return {Refusal::Page::InternalError};
    case Reach::NotFound: return {Refusal::Page::NotFound};
    default: return {Refusal::Page::NoResponse};
    }
}

// Connects host:portText, trying its addresses in order until one answers.
// `guarded` (a client from elsewhere): a host that leads into this machine
// is Forbidden, with its address in `forbidden`, and never connected.
Reach TryConnect(const char* host, const char* portText, bool guarded, UpstreamSocket& upstream,
                 platform::IpAddress* forbidden) {
    if (host[0] == 0 || portText[0] == 0) return Reach::Failed;
    Addresses found = AddressesOf(host);
    if (found.failure != Reach::Connected) return found.failure;
    // A port outside 1..65535 is refused like a closed one. Ruv's own
    // listener is never connected: that would take the request again,
    // without end.
    std::optional<std::uint16_t> port = PortNumber(portText);
    if (!port) return Reach::Failed;
    for (const platform::IpAddress& a : found.list)
        if (IsOwnListener(a, *port)) return Reach::Itself;
    if (guarded) {
        if (std::optional<platform::IpAddress> into = IntoHost(found.list)) {
            *forbidden = *into;
            return Reach::Forbidden;
        }
    }

    Reach last = Reach::Failed;
    for (const platform::IpAddress& a : found.list) {
        if (ConnectionsEnding()) return Reach::Failed;
        platform::Socket fresh = platform::NewTcpSocketFor(a);
        if (!fresh.valid()) return Reach::NoSocket;
        upstream = UpstreamSocket(std::move(fresh));
        switch (platform::ConnectStoppable(upstream.get(), a, *port, ConnectionsEnding)) {
        case platform::Connected::Yes: return Reach::Connected;
        case platform::Connected::Refused: last = Reach::Refused; break;
        case platform::Connected::Failed: last = Reach::Failed; break;
        }
    }
    return last;
}

// Why a connect did not succeed, in words for a page.
std::string ReasonFor(Reach r, std::uint16_t port) {
    switch (r) {
    case Reach::NotFound: return "the name is not found";
    case Reach::BadAddress: return "the address is not valid";
    case Reach::Refused: return "nothing answers on port " + std::to_string(port);
    default: return "it cannot be reached";
    }
}

// The refusal for a connect that did not succeed.
Refusal FailureRefusal(Reach r, const std::string& host, const platform::IpAddress& forbidden) {
    return r == Reach::Forbidden ? ForbiddenDestination(host, forbidden) : RefusalFor(r);
}

// A plain socket to an upstream, or the refusal that answers the browser.
struct Connect {
    UpstreamSocket socket;
    Refusal refusal;
};

// The upstream proxy, plainly connected; refused without a word when its
// host or port is empty (no proxy is named).
Connect ConnectProxy(const UpstreamProxy& proxy) {
    Connect c;
    platform::IpAddress unused;
    Reach r = TryConnect(proxy.host.c_str(), proxy.port.c_str(), false, c.socket, &unused);
    if (r == Reach::Connected) return c;
    if (proxy.host.empty() || proxy.port.empty()) return {};
    return {{}, RefusalFor(r)};
}

// Upstream-proxy mode, for a client from elsewhere: refused when `host`
// resolves here to this machine itself. A name that does not resolve here
// is the upstream proxy's to find, and is handed on.
std::optional<Refusal> RefusedBeforeProxy(const ClientPeer& peer, const std::string& host) {
    if (peer.local()) return std::nullopt;
    std::optional<platform::IpAddress> into = IntoHost(AddressesOf(host.c_str()).list);
    if (!into) return std::nullopt;
    return ForbiddenDestination(host, *into);
}

// Asks the upstream proxy for a tunnel to host:port (RFC 9110, section
// 9.3.6). Empty when it opened one, else why not.
std::string OpenTunnel(int proxy, const std::string& host, std::uint16_t port) {
    const std::string authority = host + ":" + std::to_string(port);
    const std::string ask = "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n";
    if (!SendHttp(proxy, ask.data(), static_cast<int>(ask.size()))) return "the upstream proxy closed";

    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + kTunnelPatience;
    while (answer.find("\r\n\r\n") == std::string::npos) {
        if (ConnectionsEnding() || std::chrono::steady_clock::now() > deadline)
            return "the upstream proxy did not answer";
        platform::Wait w = platform::WaitReadable(proxy, kWaitMs);
        if (w == platform::Wait::Error) return "the upstream proxy closed";
        if (w == platform::Wait::Timeout) continue;
        // One byte at a time: what follows the response's header section
        // is the origin's TLS, which must stay in the socket.
        char c = 0;
        std::optional<std::size_t> n = platform::Receive(proxy, &c, 1);
        if (!n || *n == 0) return "the upstream proxy closed";
        answer += c;
        if (answer.size() > kTunnelAnswerRoom) return "the upstream proxy's answer is too long";
    }
    const std::string_view status = std::string_view(answer).substr(0, answer.find('\r'));
    // Any 2xx status line opens the tunnel.
    if (status.size() >= 12 && status.starts_with("HTTP/1.") && status[8] == ' ' && status[9] == '2') return {};
    return "the upstream proxy refused the tunnel (" + std::string(status) + ")";
}

// TLS to `host` on `port`, straight or through `proxy`'s tunnel, for a
// browser that is `peer`; the refusal says so when Ruv asked over TLS
// because it had `remembered` the origin as a TLS one.
Reached ConnectTls(const ClientPeer& peer, const std::string& host, std::uint16_t port, bool remembered,
                   const std::optional<UpstreamProxy>& proxy) {
    UpstreamSocket socket;
    std::string failure;
    if (proxy) {
        if (std::optional<Refusal> refused = RefusedBeforeProxy(peer, host)) return {{}, std::move(*refused)};
        Connect c = ConnectProxy(*proxy);
        if (!c.socket.valid()) return {{}, std::move(c.refusal)};
        socket = std::move(c.socket);
        failure = OpenTunnel(socket.get(), host, port);
    } else {
        platform::IpAddress forbidden;
        Reach r = TryConnect(host.c_str(), std::to_string(port).c_str(), !peer.local(), socket, &forbidden);
        if (r != Reach::Connected && (!remembered || r == Reach::Forbidden))
            return {{}, FailureRefusal(r, host, forbidden)};
        if (r != Reach::Connected) failure = ReasonFor(r, port);
    }
    std::unique_ptr<tls::Session> session;
    if (failure.empty() && socket.valid())
        session = tls::Session::Open(socket.get(), host, ConnectionsEnding, &failure);
    if (!session) {
        const Refusal::Page page =
            remembered ? Refusal::Page::RememberedTlsFailed : Refusal::Page::SecureConnectionFailed;
        return {{}, {page, host, failure}};
    }
    return {Upstream(std::move(socket), std::move(session)), {}};
}

bool NeedsEscapeUndone(std::string_view rawHost) {
    return std::any_of(rawHost.begin(), rawHost.end(),
                       [](char c) { return c == '%' || static_cast<unsigned char>(c) >= 0x80; });
}

// The Host header field as the origin must see it: the host Ruv reaches (an A-label
// where the browser wrote Unicode or escapes), without the port that the
// scheme it is reached by implies (RFC 9110, section 7.2). Other field
// lines as they came.
std::string HostLineFor(const std::string& line, const RequestTarget& target, bool overTls) {
    std::optional<std::string_view> value = HeaderValue(line, "host");
    if (!value) return line;
    const bool defaultPort = overTls ? target.port == "443" : target.port == "80";
    if (!NeedsEscapeUndone(target.rawHost) && !(overTls && target.port == "443")) return line;
    std::string revised = "Host: " + target.host;
    if (!defaultPort) revised += ":" + target.port;
    revised += line.ends_with("\r\n") ? "\r\n" : "\n";
    return revised;
}

// A field line that goes out in clear, without the cookies a TLS origin
// set Secure: the browser sends them to every port of the host alike.
std::string WithoutSecureCookies(const std::string& line, const std::string& host) {
    std::optional<std::string> stripped = StripSecureCookies(line, host);
    return stripped ? std::move(*stripped) : line;
}

// The request line and the rest of the request's head, in one send.
bool SendHead(Upstream& upstream, const RequestTarget& target, bool viaProxy, std::string_view rest) {
    std::string first = RewriteRequestLine(target, viaProxy && !upstream.secure());
    first.append(rest);
    return upstream.stream().Send(first);
}

// A URL that names Ruv's own listener (a browser whose proxy is set for
// every address): what a visit to Ruv would get, the 500 page where a
// visit would not be answered.
RoutedRequest VisitOfItself(const RequestTarget& target) {
    const std::string_view method = target.method->replacement;
    std::string line = std::string(method) + target.path + " HTTP/1.0\r\n";
    if ((method == "GET " || method == "HEAD ") && CopyServiceSettings().statusPage && IsVisitLine(line))
        return OwnPage{std::move(line)};
    return Refusal{Refusal::Page::NoResponse};
}

// Plain HTTP to the origin itself; TLS when nothing answers on port 80.
std::variant<Reached, RoutedRequest> ConnectDirect(const ClientPeer& peer, const ForwardedRequest& request) {
    const RequestTarget& target = request.target;
    UpstreamSocket socket;
    platform::IpAddress forbidden;
    Reach r = TryConnect(target.host.c_str(), target.port.c_str(), !peer.local(), socket, &forbidden);
    // Many sites today respond only over TLS. Tried this once; only the site
    // itself can make Ruv remember it.
    if (r == Reach::Refused && request.origin && request.origin->port == 80)
        return ConnectTls(peer, request.origin->host, request.origin->TlsPort(), false, std::nullopt);
    if (r == Reach::Itself) return VisitOfItself(target);
    if (r != Reach::Connected) return Reached{{}, FailureRefusal(r, target.host, forbidden)};
    return Reached{Upstream(std::move(socket)), {}};
}

// The upstream for `route`, or what answers the browser instead.
std::variant<Reached, RoutedRequest> ConnectRoute(const ClientPeer& peer, const OriginRoute& route,
                                                  const ForwardedRequest& request) {
    switch (route.way) {
    case OriginRoute::Way::TlsOrigin:
        return ConnectTls(peer, request.origin->host, request.origin->TlsPort(), route.remembered, route.proxy);
    case OriginRoute::Way::UpstreamProxy: {
        if (std::optional<Refusal> refused = RefusedBeforeProxy(peer, request.target.host))
            return Reached{{}, std::move(*refused)};
        Connect c = ConnectProxy(*route.proxy);
        if (!c.socket.valid()) return Reached{{}, std::move(c.refusal)};
        return Reached{Upstream(std::move(c.socket)), {}};
    }
    case OriginRoute::Way::Direct: return ConnectDirect(peer, request);
    }
    return Reached{};
}
}  // namespace

void ForwardedRequest::Record(std::string_view bytes) {
    if (overflowed) return;
    if (rest.size() + bytes.size() > kRoom) {
        overflowed = true;
        rest.clear();
        rest.shrink_to_fit();
        return;
    }
    rest.append(bytes);
}

RoutedRequest ConnectOrigin(const ClientPeer& peer, const OriginRoute& route, ForwardedRequest request,
                            const RequestHeaderReader& header, std::string_view after) {
    std::variant<Reached, RoutedRequest> connected = ConnectRoute(peer, route, request);
    if (RoutedRequest* instead = std::get_if<RoutedRequest>(&connected)) return std::move(*instead);
    Reached& reached = std::get<Reached>(connected);
    if (!reached.upstream.valid()) return std::move(reached.refusal);
    request.secure = reached.upstream.secure();

    // What the origin gets after the request line; the record keeps it as it would
    // go over TLS, for a second asking there.
    const RequestTarget& target = request.target;
    std::string sent, kept;
    for (const std::string& line : header.lines()) {
        if (header.IsHopByHop(line)) continue;
        const std::string revised = HostLineFor(line, target, request.secure);
        kept += revised;
        sent += request.secure ? revised : WithoutSecureCookies(revised, target.host);
    }
    kept += after;
    sent += after;
    request.Record(kept);
    if (!SendHead(reached.upstream, target, route.way == OriginRoute::Way::UpstreamProxy, sent)) return Refusal{};
    return ProxiedRequest{std::move(reached.upstream), std::move(request)};
}

Reached AskAgainOverTls(const ClientPeer& peer, ForwardedRequest& request) {
    if (!request.origin || request.overflowed) return {};
    Reached reached = ConnectTls(peer, request.origin->host, request.origin->TlsPort(), false, UpstreamProxyNow());
    if (!reached.upstream.valid()) return reached;
    request.secure = true;
    if (!SendHead(reached.upstream, request.target, false, request.rest)) return {};
    return reached;
}
