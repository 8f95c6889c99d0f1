// The request reader. Nothing of a request goes on before its request line
// and its whole header section have come, so that a request that is not
// what it seems is refused before any of its bytes reach an origin.
#include "ruv/engine/request.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/address.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "ruv/engine/connection_registry.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/profiles.h"
#include "ruv/engine/form_charset.h"
#include "ruv/engine/request_line.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/tls_origins.h"
#include "ruv/engine/upstream_connect.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 1000;
constexpr std::size_t kChunk = 512;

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

std::optional<HttpOrigin> OriginOf(const RequestTarget& target) {
    std::optional<std::uint16_t> port = PortNumber(target.port);
    if (!port) return std::nullopt;
    // An https:// URL's default port is the http:// one's.
    if (target.https && *port == 443) port = 80;
    return MakeHttpOrigin(target.host, *port);
}

// Everything but a target is routed already by the line.
RoutedRequest Routed(LineRoute route) {
    return std::visit(
        [](auto&& step) -> RoutedRequest {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, RequestTarget>)
                return Refusal{};
            else
                return std::move(step);
        },
        std::move(route));
}
}  // namespace

RequestDeadline RequestDeadline::FromNow() {
    // A browser that never completes its request (line and header section) would
    // hold its thread forever; past iRequestTimeoutS it is closed without a word.
    const int timeoutS = CopyServiceSettings().requestTimeoutS;
    return {Clock::now() + std::chrono::seconds(timeoutS), timeoutS};
}

void AwaitRequestStart(int client, const RequestDeadline& deadline) { WaitBefore(client, deadline.at); }

std::optional<RequestStart> ReadRequestLine(int client, const RequestDeadline& deadline) {
    RequestLineReader reader;
    char chunk[kChunk];
    for (;;) {
        std::optional<std::size_t> n = ReceiveBefore(client, deadline.at, chunk, sizeof chunk);
        if (!n) return std::nullopt;
        RequestLineReader::Progress p = reader.Take({chunk, *n});
        if (p.state == RequestLineReader::State::TooLong) return std::nullopt;
        if (p.state == RequestLineReader::State::Complete)
            return RequestStart{std::string(reader.line()), std::string(chunk + p.used, *n - p.used)};
    }
}

std::variant<Refusal, RequestHead> ReadRequestHeader(int client, const RequestDeadline& deadline, bool versioned,
                                                     std::string after) {
    RequestHead head;
    if (versioned) {
        char chunk[kChunk];
        std::string_view pending = after;
        RequestHeaderReader::Progress p{RequestHeaderReader::State::NeedMore, 0};
        for (;;) {
            p = head.header.Take(pending);
            if (p.state != RequestHeaderReader::State::NeedMore) break;
            bool late = false;
            std::optional<std::size_t> n = ReceiveBefore(client, deadline.at, chunk, sizeof chunk, &late);
            if (!n) {
                // A request line whose header section is not whole in time
                // is told so; a browser that closed hears nothing.
                if (late) return Refusal{Refusal::Page::RequestTimeout, static_cast<std::size_t>(deadline.timeoutS)};
                return Refusal{};
            }
            after.assign(chunk, *n);
            pending = after;
        }
        if (p.state == RequestHeaderReader::State::TooLarge)
            return Refusal{Refusal::Page::HeaderTooLarge, RequestHeaderReader::kRoom};
        if (p.state == RequestHeaderReader::State::Bad) return Refusal{Refusal::Page::BadRequest, head.header.why()};
        after = std::string(pending.substr(p.used));
        head.body = RequestBody(head.header);
    }
    after.resize(head.body.Take(after));
    head.after = std::move(after);
    return head;
}

std::optional<std::string_view> UserAgentOf(const RequestHeaderReader& header) {
    constexpr std::string_view kName = "user-agent:";
    for (const std::string& line : header.lines()) {
        const std::string_view l = line;
        if (l.size() >= kName.size() && platform::EqualsNoCase(l.substr(0, kName.size()), kName)) {
            std::string_view value = l.substr(kName.size());
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
            return platform::TrimBlanks(value);
        }
    }
    return std::nullopt;
}

namespace {
// The status page names the profile that serves the visitor, which its
// User-Agent may decide: while there are profiles, a visit's header is read
// for it. A refusal when the header is not what it should be.
template <class Tell>
std::optional<Refusal> ReadVisitHeader(int client, const RequestDeadline& deadline, RequestStart& start,
                                       const Tell& tell) {
    if (CopyProfiles().empty()) {
        tell(std::nullopt);
        return std::nullopt;
    }
    const bool versioned = start.line.find(" HTTP/") != std::string::npos;
    std::variant<Refusal, RequestHead> read = ReadRequestHeader(client, deadline, versioned, std::move(start.after));
    if (Refusal* refused = std::get_if<Refusal>(&read)) return std::move(*refused);
    tell(UserAgentOf(std::get<RequestHead>(read).header));
    return std::nullopt;
}
}  // namespace

RoutedRequest ReadRoutedRequest(int client, const ClientPeer& peer, const RequestDeadline& deadline,
                                const BrowserChoice& choose) {
    auto tell = [&](std::optional<std::string_view> userAgent) {
        if (choose) choose(userAgent);
    };
    std::optional<RequestStart> start = ReadRequestLine(client, deadline);
    if (!start) return Refusal{};
    NoteRequestLine(start->line);

    LineRoute route = RouteOfLine(start->line);
    // The file server reads no header section: its request is whole with
    // the request line.
    if (std::holds_alternative<LocalFile>(route)) {
        NoteRequestComplete();
        tell(std::nullopt);
    }
    if (std::holds_alternative<OwnPage>(route)) {
        if (std::optional<Refusal> refused = ReadVisitHeader(client, deadline, *start, tell)) return std::move(*refused);
    }
    RequestTarget* target = std::get_if<RequestTarget>(&route);
    if (target == nullptr) return Routed(std::move(route));

    std::variant<Refusal, RequestHead> read =
        ReadRequestHeader(client, deadline, target->versioned, std::move(start->after));
    if (Refusal* refused = std::get_if<Refusal>(&read)) return std::move(*refused);
    NoteRequestComplete();
    RequestHead& head = std::get<RequestHead>(read);
    tell(UserAgentOf(head.header));
    if (peer.address)
        ReviseFormData(platform::FormatIpAddress(*peer.address), *target, head,
                       [&](char* into, std::size_t room) { return ReceiveBefore(client, deadline.at, into, room); });

    ForwardedRequest request;
    request.target = std::move(*target);
    if (HttpsOrigins()) request.origin = OriginOf(request.target);
    request.body = std::move(head.body);
    std::optional<OriginRoute> way = RouteToOrigin(request, UpstreamProxyNow());
    if (!way) return Refusal{};
    return ConnectOrigin(peer, *way, std::move(request), head.header, head.after);
}
