// Reading the browser's request: its request line, then (for an origin) its
// header section, each step's failure as a Refusal, and the whole request
// routed and connected.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "ruv/engine/access.h"
#include "ruv/engine/refusal.h"
#include "ruv/engine/request_header.h"
#include "ruv/engine/route.h"

// When a request whose browser connected now must be whole by
// (iRequestTimeoutS), with the setting it came from for the timeout page.
struct RequestDeadline {
    std::chrono::steady_clock::time_point at;
    int timeoutS = 0;
    static RequestDeadline FromNow();
};

// Waits until the browser has sent something, has closed or failed, or
// `deadline` has passed, reading nothing. A thread that waits here keeps
// its stack shallow: most connections held open send nothing for long.
void AwaitRequestStart(int client, const RequestDeadline& deadline);

// The request line (its CRLF included) and the bytes that came after it.
struct RequestStart {
    std::string line;
    std::string after;
};

// Reads the request line from `client` by `deadline`. None when the browser
// closed or failed, the deadline passed, or the line is longer than Ruv
// takes: each of them closes without a word.
std::optional<RequestStart> ReadRequestLine(int client, const RequestDeadline& deadline);

// The header section of a request for an origin, whole, and what of the
// bytes after it is the request's message body (RFC 9112, section 6.3; the
// rest, a second request, is dropped).
struct RequestHead {
    RequestHeaderReader header;  // no field lines for a request line without an HTTP-version
    RequestBody body = RequestBody::None();
    std::string after;  // the message body's bytes that came with the header section
};

// Reads the field lines up to the empty line when `versioned` (a request
// line without an HTTP-version has no header section), `after` being what
// came after the request line. Refused with 408 when the header section is
// not whole by `deadline`, 431 when it is larger than Ruv takes, 400 when a
// field line is not what it seems, and without a word when the browser
// closed.
std::variant<Refusal, RequestHead> ReadRequestHeader(int client, const RequestDeadline& deadline, bool versioned,
                                                     std::string after);

// Told the request's User-Agent value (none: the request had none, or no
// header section) once the request is read far enough to choose the
// connection's settings: before anything is routed to an origin.
using BrowserChoice = std::function<void(std::optional<std::string_view> userAgent)>;

// The first User-Agent field's value, blanks around it trimmed.
std::optional<std::string_view> UserAgentOf(const RequestHeaderReader& header);

// Reads the request on `client`, whose browser is `peer`, by `deadline`;
// routes it (RouteOfLine, RouteToOrigin) and, for an origin, connects the
// upstream and sends it the rewritten request line, the header section and
// the message body's bytes that came with it (ConnectOrigin). Tells the registry once the request is
// whole. `choose` is told once for a request that is served (not for a
// refusal); a visit to Ruv itself reads its header section for it while
// profiles are in force (else, and for the file server, no header is read).
// Never writes to `client` nor closes it: a refusal is the caller's to send.
RoutedRequest ReadRoutedRequest(int client, const ClientPeer& peer, const RequestDeadline& deadline,
                                const BrowserChoice& choose = {});
