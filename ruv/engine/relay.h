// Relaying between the browser and the upstream, and the response filter.
//
// The connection thread alternates RelayRequest and RelayResponse until one
// returns 0. Each step waits on both sockets at once (one second at most)
// and returns 1 at once, without reading, when only the other direction has
// data, so neither direction stalls while the other one is silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ruv/engine/forwarded_request.h"
#include "ruv/engine/text_body.h"
#include "ruv/engine/upstream.h"
#include "ruv_records.h"

// When the relay last moved a byte: a browser and an upstream that both
// stay silent for iIdleTimeoutS end the answer as if the upstream had
// closed, so neither can hold a connection thread forever.
struct IdleWatch {
    using Clock = std::chrono::steady_clock;
    Clock::duration limit{};  // zero: no limit
    Clock::time_point last = Clock::now();

    void Touch() { last = Clock::now(); }
    bool Over() const { return limit > Clock::duration::zero() && Clock::now() - last >= limit; }
};

// What the relay keeps about one response beyond the shared ResponseState.
struct RelayTrack {
    // The body's length as the upstream announced it (the last length line
    // in any spelling), or -1 when unknown. The answer ends once that many
    // body bytes have been relayed, even if the upstream keeps the
    // connection open.
    int32_t bodyLength = -1;
    // A valid length line in one of the two recognised forms has come, so a
    // length line put back before a Content-Type line tells the truth.
    bool lengthSeen = false;
    // The body has a Content-Encoding other than identity: it is relayed
    // unchanged, since a pack would garble compressed bytes.
    bool encoded = false;
    // An over-long header line goes on in pieces: how its remaining pieces
    // are treated, as decided by its start.
    enum class LongLine : std::uint8_t { None, Forward, Drop };
    LongLine longLine = LongLine::None;
    // What the type line makes of the body, whatever its Content-Encoding.
    ContentMode typeMode = CONTENT_RAW;
    // The header, held until the body's treatment is known.
    HeldHeader held;
    // A converted body's way to its converter, from the header's end.
    std::shared_ptr<TextBody> text;
    // The request this answers, where Ruv may rewrite the answer's https://
    // URLs (none: the answer goes as it comes).
    const ForwardedRequest* request = nullptr;
    // The origin redirected the very URL to its https:// self: the answer
    // was dropped unsent, and the connection asks again over TLS.
    bool askAgain = false;
    // The connection's quiet clock, when it has one.
    IdleWatch* idle = nullptr;
    // When the request went to the origin, how long the origin may take to
    // send its answer's first byte (zero: no limit; then a 504 page), and
    // whether that byte has come.
    IdleWatch::Clock::time_point asked = IdleWatch::Clock::now();
    IdleWatch::Clock::duration firstByteLimit{};
    bool answered = false;
};

// Moves what the browser sends next to the upstream. 1 to go on, 0 at the
// end. What went is added to `record` when there is one; a byte that came
// resets `idle` when there is one.
int RelayRequest(int client, UpstreamStream& upstream, ForwardedRequest* record = nullptr, IdleWatch* idle = nullptr);
int RelayRequest(int client, int upstream);

// Moves the upstream's answer to the browser, filtering its header and
// converting text bodies. 1 to go on; 0 at the end, after the output still
// owed to the browser has been sent (or, with track->askAgain, with nothing
// of this answer sent). A quiet wait past track->idle's limit is such an end.
int RelayResponse(UpstreamStream& upstream, int client, RuvBuf* out, ResponseState* response, RelayTrack* track);
int RelayResponse(int upstream, int client, RuvBuf* out, ResponseState* response, RelayTrack* track);

// The relay's converters, for a text body that reaches the browser another
// way (a local file's), chosen by charset::Choose as a relayed body's is.

// The converter a choice comes to: a declared pack that did not load leaves
// its bytes unchanged.
charset::Converter LoadedConverter(charset::Converter chosen);

// True for a body that needs the active pack while none is loaded: such a
// body gets the No Language Pack page in place of its header and itself.
bool NeedsMissingPack(charset::Converter c);

// One piece of a body through `c` (Unchanged: sent as it is), as HtmlConvert
// does; false when the send failed. `host`: the body's own, from its start.
bool ConvertBodyPiece(charset::Converter c, int client, ResponseState* response, RuvBuf* out, std::string_view bytes,
                      LinkHost* host);

// The body's end for `c`: what a Unicode converter still holds goes out.
bool FinishBodyConverter(charset::Converter c, int client, ResponseState* response, RuvBuf* out, LinkHost* host);

// The converter as the access log names it; "" for none.
std::string BodyConverterName(charset::Converter c);
