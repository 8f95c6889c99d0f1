// Where a browser's request goes, as a value, chosen before anything is
// connected: one of Ruv's own pages, the local file server, or an origin
// (over TLS, through the upstream proxy, or directly); else a refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ruv/engine/forwarded_request.h"
#include "ruv/engine/refusal.h"
#include "ruv/engine/request_line.h"

// Ruv's own pages (the status page, the proxy auto-config file): `line`
// visits Ruv itself (IsVisitLine).
struct OwnPage {
    std::string line;
};

// The local file server, for the host "localhost": `path` (shorter than
// kLocalPathRoom) names the file. Its request's header section is never read.
struct LocalFile {
    std::u16string path;
};

// What the request line alone decides: Ruv's own page, the file server, an
// origin's `RequestTarget` (its header section is read next), or a refusal: 400 for
// a line that is not what it seems, 501 for CONNECT where Ruv reaches
// https:// origins itself, nothing for a method or scheme Ruv does not take.
using LineRoute = std::variant<Refusal, OwnPage, LocalFile, RequestTarget>;
LineRoute RouteOfLine(std::string_view line);

// The upstream proxy that the settings name (bUseProxy, szProxyServer,
// szProxyPort), or none when no proxy is used. Either text may be empty.
struct UpstreamProxy {
    std::string host;
    std::string port;
};
std::optional<UpstreamProxy> UpstreamProxyNow();

// How a request for an origin reaches it.
struct OriginRoute {
    enum class Way {
        TlsOrigin,      // TLS to the origin, through the proxy's tunnel when `proxy` is set
        UpstreamProxy,  // plain HTTP to `proxy`
        Direct,         // plain HTTP to the origin, TLS when nothing answers on port 80
    };
    Way way = Way::Direct;
    bool remembered = false;  // TlsOrigin because Ruv remembers the origin as a TLS one
    std::optional<UpstreamProxy> proxy;
};

// The route of `request` (its target and origin set) with `proxy` as the
// settings name it; none for an https:// URL whose host Ruv cannot name in
// an http:// URL, which closes without a word.
std::optional<OriginRoute> RouteToOrigin(const ForwardedRequest& request, std::optional<UpstreamProxy> proxy);

// A request routed to its end: refused, one of Ruv's own pages, the local
// file server, or an upstream that has been sent the request's head.
using RoutedRequest = std::variant<Refusal, OwnPage, LocalFile, ProxiedRequest>;
