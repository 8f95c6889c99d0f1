// Relaying between the browser and the upstream: the request direction, and
// the converters every text body goes through.
//
// The connection thread alternates RelayRequest and a ResponseRelay's Step
// (response_relay.h) until one of them ends. Each step waits on both sockets
// at once (one second at most) and goes on at once, without reading, when
// only the other direction has data, so neither direction stalls while the
// other one is silent.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "packs/unicode/unicode_convert.h"
#include "ruv/engine/charset.h"
#include "ruv/engine/forwarded_request.h"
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

// How long one relay step waits for either side.
inline constexpr int kRelayWaitMs = 1000;

// Room for one receive of either direction: 512 bytes on the stack, or,
// when `large`, a 64 KB block taken from the heap for this step alone, so an
// idle connection never holds one. Unpaced (iSendPauseMs 0), bytes that go
// on unchanged move in the large blocks, one receive and one send each;
// paced, the 512-byte reads stay, since their pace is what the browser sees.
class ReceiveRoom {
public:
    static constexpr std::size_t kSmall = 512;
    static constexpr std::size_t kLarge = 64 * 1024;
    explicit ReceiveRoom(bool large) {
        if (large) large_ = std::make_unique_for_overwrite<char[]>(kLarge);
    }
    char* data() { return large_ ? large_.get() : small_; }
    std::size_t size() const { return large_ ? kLarge : sizeof small_; }

private:
    char small_[kSmall];
    std::unique_ptr<char[]> large_;
};

// Moves what the browser sends next to the upstream. 1 to go on, 0 at the
// end. What went is added to `record` when there is one; a byte that came
// resets `idle` when there is one.
int RelayRequest(int client, UpstreamStream& upstream, ForwardedRequest* record = nullptr, IdleWatch* idle = nullptr);

// The relay's converters, for a relayed text body and for one that reaches
// the browser another way (a local file's), chosen by charset::Choose.

// The converter a choice comes to: a declared pack that did not load leaves
// its bytes unchanged.
charset::Converter LoadedConverter(charset::Converter chosen);

// True for a body that needs the active pack while none is loaded: such a
// body gets the No Language Pack page in place of its header and itself.
bool NeedsMissingPack(charset::Converter c);

// The converter that writes a body in `form`, from its first bytes `head`:
// in a form other than FONT, a page a pack would read goes to the
// engine's decoder of the pack's encoding (ruvjpn and a declared Japanese
// page: Shift_JIS, EUC-JP or ISO-2022-JP, told as the pack tells them;
// ruvgb: gb18030; ruvbig5: Big5), since a pack writes the FONT form
// alone. Any other converter as it is; a pack Ruv does not know stays.
charset::Converter ConverterForForm(charset::Converter c, const unicodeconv::OutputForm& form,
                                    std::string_view head);

// The encoding a Unicode converter decodes (WritesEveryForm); UTF-8 for any other.
UnicodeEncoding DecodedEncoding(charset::Converter c);

// Whether `c` writes a body in any form (a Unicode converter); a pack and
// Unchanged write theirs as they always did.
bool WritesEveryForm(charset::Converter c);

// One piece of a body through `c` (Unchanged: sent as it is), as HtmlConvert
// does; false when the send failed. `host` and `output`: the body's own,
// from its start (`output` null: the FONT form).
bool ConvertBodyPiece(charset::Converter c, int client, ResponseState* response, RuvBuf* out, std::string_view bytes,
                      LinkHost* host, BodyOutput* output = nullptr);

// The body's end for `c`: what a Unicode converter still holds goes out.
bool FinishBodyConverter(charset::Converter c, int client, ResponseState* response, RuvBuf* out, LinkHost* host,
                         BodyOutput* output = nullptr);

// The converter as the access log names it; "" for none.
std::string BodyConverterName(charset::Converter c);
