// What a connection keeps of the request it forwarded: the records the
// request reader fills and the relay reads, apart from either of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ruv/engine/request_header.h"
#include "ruv/engine/request_line.h"
#include "ruv/engine/tls_origins.h"
#include "ruv/engine/upstream.h"

// What the connection keeps of the browser's request, so that it can ask
// the origin again over TLS when the answer redirects the very URL there.
struct ForwardedRequest {
    static constexpr std::size_t kRoom = 64 * 1024;

    RequestTarget target;
    std::optional<HttpOrigin> origin;  // the origin the URL names, when it is a plausible one
    bool secure = false;               // it went to the origin over TLS
    std::string rest;                  // the bytes sent after the request line
    bool overflowed = false;           // more than kRoom of them: no second asking
    // What of the browser's further bytes is this request's body; the rest
    // (a second request in the same connection) goes nowhere.
    RequestBody body;

    void Record(std::string_view bytes);
};

// An upstream with the request that went to it; no upstream when none.
struct ProxiedRequest {
    Upstream upstream;
    ForwardedRequest request;
};
