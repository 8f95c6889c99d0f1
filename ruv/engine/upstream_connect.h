// Connecting a routed request's upstream (the origin server or the upstream
// proxy, over TLS where the origin is one) and sending it the request's
// head (request line and header section). A connect that fails becomes a Refusal; nothing here writes to the
// browser.
#pragma once

#include <string_view>

#include "ruv/engine/access.h"
#include "ruv/engine/forwarded_request.h"
#include "ruv/engine/refusal.h"
#include "ruv/engine/request_header.h"
#include "ruv/engine/route.h"

// Connects `route` for `request` (its target, origin and body set), whose
// browser is `peer`, and sends the upstream in one send the rewritten
// request line, `header`'s end-to-end field lines (the Host header field as
// the origin must see it; over plain HTTP without the cookies a TLS origin
// set Secure) and `after`, the message body's bytes that came with the
// header section. A client
// from elsewhere is never connected to this machine itself. A URL that
// names Ruv's own listener comes back as the OwnPage a visit would get (or
// 500 where none would answer it): it is never connected, since Ruv would
// take the request again without end.
RoutedRequest ConnectOrigin(const ClientPeer& peer, const OriginRoute& route, ForwardedRequest request,
                            const RequestHeaderReader& header, std::string_view after);

// An upstream, or the refusal that answers the browser instead (the
// upstream is not valid then).
struct Reached {
    Upstream upstream;
    Refusal refusal;
};

// Asks `request`'s origin again, over TLS this time, with the same request
// as it was recorded (marking it secure). Refused without a word when there
// is no origin or no record to send again.
Reached AskAgainOverTls(const ClientPeer& peer, ForwardedRequest& request);
