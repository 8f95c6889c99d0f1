// The route of a request: from its request line, then for an origin from
// the origin's memory and the upstream proxy setting. Nothing is connected.
#include "ruv/engine/route.h"

#include <cstring>

#include "platform/text.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/tls_origins.h"
#include "ruv/fileserver/fileserver.h"

namespace {
// A fixed-width settings text up to its terminator (or its room).
std::string FieldText(const char* field, std::size_t room) { return {field, ::strnlen(field, room)}; }

LineRoute RouteOfTarget(RequestTarget target) {
    if (!IsLocalHost(target.rawHost)) return target;
    std::u16string path = platform::Utf8ToUtf16(target.path);
    // A path the local file server has no room for is refused whole.
    if (path.size() >= static_cast<std::size_t>(kLocalPathRoom)) return Refusal{};
    return LocalFile{std::move(path)};
}
}  // namespace

LineRoute RouteOfLine(std::string_view line) {
    if (CopyServiceSettings().statusPage && IsVisitLine(line)) return OwnPage{std::string(line)};
    const bool httpsOrigins = HttpsOrigins();
    if (httpsOrigins && line.starts_with(kConnectPrefix)) return Refusal{Refusal::Page::NoTunnel};
    ParsedRequestLine parsed = ParseRequestLine(line, httpsOrigins);
    if (parsed.verdict == LineVerdict::Refused) return Refusal{};
    if (parsed.verdict == LineVerdict::BadRequest) return Refusal{Refusal::Page::BadRequest, std::move(parsed.why)};
    return RouteOfTarget(std::move(parsed.target));
}

std::optional<UpstreamProxy> UpstreamProxyNow() {
    const Settings now = CopySettings();
    if (now.bUseProxy == 0) return std::nullopt;
    return UpstreamProxy{FieldText(now.szProxyServer, sizeof now.szProxyServer),
                         FieldText(now.szProxyPort, sizeof now.szProxyPort)};
}

std::optional<OriginRoute> RouteToOrigin(const ForwardedRequest& request, std::optional<UpstreamProxy> proxy) {
    const RequestTarget& target = request.target;
    // Port 443 speaks TLS wherever a URL names it; that is how a rewritten
    // https:// link says where it leads, so nothing needs remembering.
    const bool remembered = request.origin && !target.https && target.port != "443" &&
                            KnownTlsOrigins().Knows(*request.origin);
    if (request.origin && (target.https || target.port == "443" || remembered))
        return OriginRoute{OriginRoute::Way::TlsOrigin, remembered, std::move(proxy)};
    if (target.https) return std::nullopt;
    if (proxy) return OriginRoute{OriginRoute::Way::UpstreamProxy, false, std::move(proxy)};
    return OriginRoute{OriginRoute::Way::Direct, false, std::nullopt};
}
