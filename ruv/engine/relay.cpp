// The relay between browser and upstream. Browser bytes go upstream
// unchanged; the upstream's answer goes through the header filter and then,
// byte for byte (CONTENT_RAW) or through the active pack, to the browser.
#include "ruv/engine/relay.h"

#include <algorithm>
#include <climits>
#include <span>

#include "libruv.h"
#include "platform/socket.h"
#include "ruv/engine/header_filter.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/settings.h"
#include "ruv/fixed_texts.h"

namespace {
constexpr int kWaitMs = 1000;
constexpr std::size_t kChunk = 512;

constexpr char kDataMarker[] = "*** Data ***\n";

// The header filter's output: the browser, through the connection's RuvBuf.
class BrowserOutput final : public HeaderOutput {
public:
    BrowserOutput(int client, RuvBuf* out) : client_(client), out_(out) {}
    bool Append(std::string_view bytes) override {
        return SetRuvBuf(client_, out_, bytes.data(), static_cast<int>(bytes.size())) != 0;
    }
    bool Push() override { return PushRuvBuf(client_, out_) != 0; }
    void Log(const char* marker) override { WriteLogStr(marker); }

private:
    int client_;
    RuvBuf* out_;
};

// The end of a response: the plain-text closing when the body has begun,
// then whatever the output buffer still holds. Failures go unreported.
int Finish(int client, RuvBuf* out, ResponseState* response) {
    if (response->mode == CONTENT_PLAIN && response->firstBody == 0) EndPlainText(client, response, out);
    PushRuvBuf(client, out);
    return 0;
}

int RelayBody(int client, RuvBuf* out, ResponseState* response, RelayTrack* track, std::span<const char> body) {
    if (track->bodyLength >= 0) {
        // Bytes past the announced length are not part of this answer.
        auto left = static_cast<std::size_t>(std::max(0, track->bodyLength - response->bodyCount));
        body = body.first(std::min(body.size(), left));
    }
    // Counted without overflow, however long the body runs.
    response->bodyCount += static_cast<int32_t>(std::min<std::size_t>(body.size(), INT32_MAX - response->bodyCount));

    if (!body.empty()) {
        if (response->firstBody != 0) {
            WriteLogStr(kDataMarker);
            response->firstBody = 0;
            BeginPlainText(client, response, out);
        }
        const int count = static_cast<int>(body.size());
        if (response->mode == CONTENT_RAW) {
            if (!SendHttp(client, body.data(), count)) return Finish(client, out, response);
        } else if (!ConvertWithActivePack(client, response, out, reinterpret_cast<const unsigned char*>(body.data()),
                                          count)) {
            return Finish(client, out, response);
        }
    }
    // A known length ends the answer, also when the upstream stays connected.
    if (track->bodyLength >= 0 && response->bodyCount >= track->bodyLength) return Finish(client, out, response);
    return 1;
}
}  // namespace

int RelayRequest(int client, int upstream) {
    if (client < 0 || upstream < 0) return 0;
    const platform::EitherReady ready = platform::WaitEither(client, upstream, kWaitMs);
    if (ready.wait == platform::Wait::Error) return 0;
    if (ready.wait == platform::Wait::Timeout || !ready.first) return 1;  // the answer's turn comes next
    char chunk[kChunk];
    std::optional<std::size_t> n = platform::Receive(client, chunk, sizeof chunk);
    if (!n || *n == 0) return 0;
    return SendHttp(upstream, chunk, static_cast<int>(*n)) ? 1 : 0;
}

int RelayResponse(int upstream, int client, RuvBuf* out, ResponseState* response, RelayTrack* track) {
    if (upstream < 0 || client < 0) return 0;
    const platform::EitherReady ready = platform::WaitEither(upstream, client, kWaitMs);
    if (ready.wait == platform::Wait::Error) return Finish(client, out, response);
    if (ready.wait == platform::Wait::Timeout || !ready.first) return 1;  // the browser's turn comes next
    char chunk[kChunk];
    std::optional<std::size_t> n = platform::Receive(upstream, chunk, sizeof chunk);
    if (!n || *n == 0) return Finish(client, out, response);

    std::span<const char> bytes(chunk, *n);
    if (response->inHeader != 0) {
        BrowserOutput browser(client, out);
        const bool convertPlain = CopySettings().bConvertPlainText != 0;
        HeaderProgress p = FilterHeader(bytes, *response, *track, convertPlain, browser);
        if (!p.ok) return Finish(client, out, response);
        if (response->inHeader != 0) return 1;
        bytes = bytes.subspan(p.used);
    }
    return RelayBody(client, out, response, track, bytes);
}
