// Reading the browser's request line and connecting the upstream: the
// origin server or the upstream proxy, over TLS where the origin is one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ruv/engine/forwarded_request.h"
#include "ruv/engine/upstream.h"
#include "ruv/fileserver/fileserver.h"

// Reads the request line from `client` and, when the line names an HTTP
// version, its header lines up to the empty one; connects the origin server
// or the upstream proxy, and forwards the rewritten line with the header and
// the body bytes that came with it, in one send. Returns the upstream, or
// none. A request that is not what it seems gets the 400 page and nothing of
// it goes anywhere. On none, localPath (empty on entry) is non-empty exactly
// when the request was for host "localhost" (its header is not read). Never
// closes `client`.
ProxiedRequest ReadRequest(int client, char16_t* localPath);

// When a request whose browser connected now must be whole by
// (iRequestTimeoutS), with the setting it came from for the timeout page.
struct RequestDeadline {
    std::chrono::steady_clock::time_point at;
    int timeoutS = 0;
    static RequestDeadline FromNow();
};

// As ReadRequest, the request due by `deadline` (which may already have run).
ProxiedRequest ReadRequest(int client, char16_t* localPath, RequestDeadline deadline);

// Waits until the browser has sent something, has closed or failed, or
// `deadline` has passed, reading nothing. A thread that waits here keeps
// its stack shallow: most connections held open send nothing for long.
void AwaitRequestStart(int client, const RequestDeadline& deadline);

// Connects host:portText (zero-terminated); on failure sends the matching
// error page to `client` (if any) and returns none.
UpstreamSocket ConnectServer(int client, const char* host, const char* portText);

// Asks `request`'s origin again, over TLS this time, with the same request:
// the upstream, or none after an error page went to `client`.
Upstream AskAgainOverTls(int client, ForwardedRequest& request);
