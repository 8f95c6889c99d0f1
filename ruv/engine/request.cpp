// The request reader and the upstream connector. A request that cannot be
// served ends with one of the fixed error pages or with nothing at all; the
// browser never sees anything of the request's own bytes.
#include "ruv/engine/request.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "libruv.h"
#include "platform/address.h"
#include "platform/connect.h"
#include "platform/text.h"
#include "ruv/engine/access.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/secure_cookies.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/status_page.h"
#include "ruv/fixed_texts.h"

namespace {
constexpr int kWaitMs = 1000;
constexpr std::size_t kChunk = 512;
// An upstream proxy's answer to CONNECT: its header, and how long it may take.
constexpr std::size_t kTunnelAnswerRoom = 8 * 1024;
constexpr std::chrono::seconds kTunnelPatience{30};

void SendPage(int client, std::string_view page) {
    NotePageSent(page);
    SendHttp(client, page.data(), static_cast<int>(page.size()));
}

// A fixed-width settings text up to its terminator (or its room).
std::string FieldText(const char* field, std::size_t room) { return {field, ::strnlen(field, room)}; }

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

void SendForbiddenDestination(int client, const std::string& host, const platform::IpAddress& address) {
    SendPage(client, pages::DestinationForbidden(DestinationText(host, address)));
}

std::string_view PageFor(Reach r) {
    switch (r) {
    case Reach::NoSocket: return pages::kInternalError;
    case Reach::NotFound: return pages::kNotFound;
    default: return pages::kNoResponse;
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

// Answers a request whose URL names Ruv's own listener as a visit to Ruv
// would be answered; false (nothing sent) when there is no such answer.
bool AnswerAsRuv(int client, const RequestTarget& target) {
    const std::string_view method = target.method->replacement;
    if (method != "GET " && method != "HEAD ") return false;
    return AnswerRequestForRuv(client, std::string(method) + target.path + " HTTP/1.0\r\n");
}

// Sends the page for a connect that did not succeed.
void SendFailure(int client, Reach r, const std::string& host, const platform::IpAddress& forbidden) {
    if (r == Reach::Forbidden)
        SendForbiddenDestination(client, host, forbidden);
    else
        SendPage(client, PageFor(r));
}

// Upstream-proxy mode, for a client from elsewhere: true (after the page)
// when `host` resolves here to this machine itself. A name that does not
// resolve here is the upstream proxy's to find, and is handed on.
bool RefusedBeforeProxy(int client, const std::string& host) {
    if (ClientIsLocal(client)) return false;
    std::optional<platform::IpAddress> into = IntoHost(AddressesOf(host.c_str()).list);
    if (!into) return false;
    SendForbiddenDestination(client, host, *into);
    return true;
}

// Asks the upstream proxy for a tunnel to host:port. Empty when it opened
// one, else why not.
std::string OpenTunnel(UpstreamSocket& proxy, const std::string& host, std::uint16_t port) {
    const std::string authority = host + ":" + std::to_string(port);
    const std::string ask = "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n";
    if (!SendHttp(proxy.get(), ask.data(), static_cast<int>(ask.size()))) return "the upstream proxy closed";

    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + kTunnelPatience;
    while (answer.find("\r\n\r\n") == std::string::npos) {
        if (ConnectionsEnding() || std::chrono::steady_clock::now() > deadline)
            return "the upstream proxy did not answer";
        platform::Wait w = platform::WaitReadable(proxy.get(), kWaitMs);
        if (w == platform::Wait::Error) return "the upstream proxy closed";
        if (w == platform::Wait::Timeout) continue;
        // One byte at a time: what follows the answer's header is the
        // origin's TLS, which must stay in the socket.
        char c = 0;
        std::optional<std::size_t> n = platform::Receive(proxy.get(), &c, 1);
        if (!n || *n == 0) return "the upstream proxy closed";
        answer += c;
        if (answer.size() > kTunnelAnswerRoom) return "the upstream proxy's answer is too long";
    }
    const std::string_view status = std::string_view(answer).substr(0, answer.find('\r'));
    // "HTTP/1.x 2xx": the tunnel is open.
    if (status.size() >= 12 && status.starts_with("HTTP/1.") && status[8] == ' ' && status[9] == '2') return {};
    return "the upstream proxy refused the tunnel (" + std::string(status) + ")";
}

// TLS to `host` on `port`, straight or through the upstream proxy's tunnel;
// none after an error page went to `client` (which says so when Ruv asked
// over TLS because it had `remembered` the origin as a TLS one).
Upstream ConnectTls(int client, const std::string& host, std::uint16_t port, bool remembered) {
    const Settings now = CopySettings();
    UpstreamSocket socket;
    std::string failure;
    if (now.bUseProxy != 0) {
        if (RefusedBeforeProxy(client, host)) return {};
        socket = ConnectServer(client, FieldText(now.szProxyServer, sizeof now.szProxyServer).c_str(),
                               FieldText(now.szProxyPort, sizeof now.szProxyPort).c_str());
        if (!socket.valid()) return {};
        failure = OpenTunnel(socket, host, port);
    } else {
        platform::IpAddress forbidden;
        Reach r = TryConnect(host.c_str(), std::to_string(port).c_str(), !ClientIsLocal(client), socket, &forbidden);
        if (r != Reach::Connected && (!remembered || r == Reach::Forbidden)) {
            SendFailure(client, r, host, forbidden);
            return {};
        }
        if (r != Reach::Connected) failure = ReasonFor(r, port);
    }
    std::unique_ptr<tls::Session> session;
    if (failure.empty() && socket.valid()) session = tls::Session::Open(socket.get(), host, ConnectionsEnding, &failure);
    if (!session) {
        SendPage(client, remembered ? pages::RememberedTlsFailed(host, failure)
                                    : pages::SecureConnectionFailed(host, failure));
        return {};
    }
    return Upstream(std::move(socket), std::move(session));
}

// The request line and what followed it, in one send.
bool SendHead(Upstream& upstream, const RequestTarget& target, bool viaProxy, std::string_view rest) {
    std::string first = RewriteRequestLine(target, viaProxy && !upstream.secure());
    first.append(rest);
    return upstream.stream().Send(first);
}

std::optional<HttpOrigin> OriginOf(const RequestTarget& target) {
    std::optional<std::uint16_t> port = PortNumber(target.port);
    if (!port) return std::nullopt;
    // An https:// URL's default port is the http:// one's.
    if (target.https && *port == 443) port = 80;
    return MakeHttpOrigin(target.host, *port);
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

UpstreamSocket ConnectServer(int client, const char* host, const char* portText) {
    UpstreamSocket upstream;
    platform::IpAddress unused;
    Reach r = TryConnect(host, portText, false, upstream, &unused);
    if (r == Reach::Connected) return upstream;
    if (host[0] != 0 && portText[0] != 0) SendPage(client, PageFor(r));
    return {};
}

Upstream AskAgainOverTls(int client, ForwardedRequest& request) {
    if (!request.origin || request.overflowed) return {};
    Upstream upstream = ConnectTls(client, request.origin->host, request.origin->TlsPort(), false);
    if (!upstream.valid()) return {};
    request.secure = true;
    if (!SendHead(upstream, request.target, false, request.rest)) return {};
    return upstream;
}

namespace {
using Clock = std::chrono::steady_clock;

// A header line that goes out in clear, without the cookies a TLS origin
// set Secure: the browser sends them to every port of the host alike.
std::string WithoutSecureCookies(const std::string& line, const std::string& host) {
    std::optional<std::string> stripped = StripSecureCookies(line, host);
    return stripped ? std::move(*stripped) : line;
}

// Waits for the browser until `deadline`: Ready when there is something to
// read (or its close), Timeout once the deadline has passed.
platform::Wait WaitBefore(int client, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return platform::Wait::Timeout;
        platform::Wait w = platform::WaitReadable(client, static_cast<int>(std::min<long long>(left, kWaitMs)));
        if (w != platform::Wait::Timeout) return w;
    }
}

// One receive from the browser before `deadline`: its byte count, or none
// when the browser closed, failed or (with `late` set) ran out of time.
std::optional<std::size_t> ReceiveBefore(int client, Clock::time_point deadline, char* into, std::size_t room,
                                         bool* late = nullptr) {
    platform::Wait w = WaitBefore(client, deadline);
    if (w == platform::Wait::Timeout && late != nullptr) *late = true;
    if (w != platform::Wait::Ready) return std::nullopt;
    std::optional<std::size_t> n = platform::Receive(client, into, room);
    if (!n || *n == 0) return std::nullopt;
    return n;
}

bool NeedsEscapeUndone(std::string_view rawHost) {
    return std::any_of(rawHost.begin(), rawHost.end(),
                       [](char c) { return c == '%' || static_cast<unsigned char>(c) >= 0x80; });
}

// The Host line as the origin must see it: the host Ruv reaches (an A-label
// where the browser wrote Unicode or escapes), without the port that the
// scheme it is reached by implies. Other lines as they came.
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
}  // namespace

RequestDeadline RequestDeadline::FromNow() {
    // A browser that never completes its request (line and header) would
    // hold its thread forever; past iRequestTimeoutS it is closed without a word.
    const int timeoutS = CopyServiceSettings().requestTimeoutS;
    return {Clock::now() + std::chrono::seconds(timeoutS), timeoutS};
}

void AwaitRequestStart(int client, const RequestDeadline& deadline) { WaitBefore(client, deadline.at); }

ProxiedRequest ReadRequest(int client, char16_t* localPath) {
    return ReadRequest(client, localPath, RequestDeadline::FromNow());
}

ProxiedRequest ReadRequest(int client, char16_t* localPath, RequestDeadline due) {
    RequestLineReader reader;
    char chunk[kChunk];
    std::size_t got = 0;
    std::size_t used = 0;
    const int timeoutS = due.timeoutS;
    const Clock::time_point deadline = due.at;
    for (;;) {
        std::optional<std::size_t> n = ReceiveBefore(client, deadline, chunk, sizeof chunk);
        if (!n) return {};
        got = *n;
        RequestLineReader::Progress p = reader.Take({chunk, got});
        if (p.state == RequestLineReader::State::TooLong) return {};
        if (p.state == RequestLineReader::State::Complete) {
            used = p.used;
            break;
        }
    }

    NoteRequestLine(reader.line());
    if (AnswerRequestForRuv(client, reader.line())) return {};
    const bool httpsOrigins = HttpsOrigins();
    if (httpsOrigins && reader.line().starts_with(kConnectPrefix)) {
        SendPage(client, pages::kNoTunnel);
        return {};
    }
    ParsedRequestLine parsed = ParseRequestLine(reader.line(), httpsOrigins);
    if (parsed.verdict == LineVerdict::Refused) return {};
    if (parsed.verdict == LineVerdict::BadRequest) {
        SendPage(client, pages::BadRequest(parsed.why));
        return {};
    }
    const RequestTarget& target = parsed.target;

    if (IsLocalHost(target.rawHost)) {
        NoteRequestComplete();
        std::u16string path = platform::Utf8ToUtf16(target.path);
        // A path the local file server has no room for is refused whole.
        if (path.size() >= static_cast<std::size_t>(kLocalPathRoom)) return {};
        std::memcpy(localPath, path.data(), path.size() * sizeof(char16_t));
        localPath[path.size()] = 0;
        return {};
    }

    // The header, whole, before anything goes on; a line without a version
    // has none.
    std::string after(chunk + used, got - used);
    RequestHeaderReader header;
    RequestBody body = RequestBody::None();
    if (target.versioned) {
        std::string_view pending = after;
        RequestHeaderReader::Progress p{RequestHeaderReader::State::NeedMore, 0};
        for (;;) {
            p = header.Take(pending);
            if (p.state != RequestHeaderReader::State::NeedMore) break;
            bool late = false;
            std::optional<std::size_t> n = ReceiveBefore(client, deadline, chunk, sizeof chunk, &late);
            if (!n) {
                // A line without its header in time is told so; a browser
                // that closed hears nothing.
                if (late) SendPage(client, pages::RequestTimeout(timeoutS));
                return {};
            }
            after.assign(chunk, *n);
            pending = after;
        }
        if (p.state == RequestHeaderReader::State::TooLarge) {
            SendPage(client, pages::HeaderTooLarge(RequestHeaderReader::kRoom));
            return {};
        }
        if (p.state == RequestHeaderReader::State::Bad) {
            SendPage(client, pages::BadRequest(header.why()));
            return {};
        }
        after = std::string(pending.substr(p.used));
        body = RequestBody(header);
    }
    NoteRequestComplete();
    after.resize(body.Take(after));

    ProxiedRequest proxied;
    ForwardedRequest& request = proxied.request;
    request.target = target;
    if (httpsOrigins) request.origin = OriginOf(target);

    Settings now = CopySettings();
    const bool viaProxy = now.bUseProxy != 0;
    // Port 443 speaks TLS wherever a URL names it; that is how a rewritten
    // https:// link says where it leads, so nothing needs remembering.
    const bool remembered = request.origin && !target.https && target.port != "443" &&
                            KnownTlsOrigins().Knows(*request.origin);
    const bool overTls = request.origin && (target.https || target.port == "443" || remembered);
    if (overTls) {
        proxied.upstream = ConnectTls(client, request.origin->host, request.origin->TlsPort(), remembered);
        if (!proxied.upstream.valid()) return {};
    } else if (target.https) {
        return {};  // not a host Ruv can name in an http:// URL
    } else if (viaProxy) {
        if (RefusedBeforeProxy(client, target.host)) return {};
        UpstreamSocket socket = ConnectServer(client, FieldText(now.szProxyServer, sizeof now.szProxyServer).c_str(),
                                              FieldText(now.szProxyPort, sizeof now.szProxyPort).c_str());
        if (!socket.valid()) return {};
        proxied.upstream = Upstream(std::move(socket));
    } else {
        UpstreamSocket socket;
        platform::IpAddress forbidden;
        Reach r = TryConnect(target.host.c_str(), target.port.c_str(), !ClientIsLocal(client), socket, &forbidden);
        if (r == Reach::Refused && request.origin && request.origin->port == 80) {
            // Nothing on port 80: many sites today answer only over TLS.
            // Tried this once; only the site itself can make Ruv remember it.
            proxied.upstream = ConnectTls(client, request.origin->host, request.origin->TlsPort(), false);
            if (!proxied.upstream.valid()) return {};
        } else if (r == Reach::Itself) {
            // A browser that names Ruv itself as the site (a proxy set for
            // every address) gets Ruv's own pages, as a direct visit would.
            if (!AnswerAsRuv(client, target)) SendPage(client, pages::kNoResponse);
            return {};
        } else if (r != Reach::Connected) {
            SendFailure(client, r, target.host, forbidden);
            return {};
        } else {
            proxied.upstream = Upstream(std::move(socket));
        }
    }
    request.secure = proxied.upstream.secure();

    // What the origin gets after the line; the record keeps it as it would
    // go over TLS, for a second asking there.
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
    request.body = std::move(body);
    if (!SendHead(proxied.upstream, target, viaProxy, sent)) return {};
    return proxied;
}
