// The request direction of the relay, and the converters a text body goes
// through: browser bytes go upstream unchanged, up to the end of the
// request's body.
#include "ruv/engine/relay.h"

#include <optional>
#include <string>
#include <string_view>

#include "libruv.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/service_settings.h"

namespace {
using charset::Converter;

UnicodeEncoding UnicodeFor(Converter c) {
    switch (c) {
    case Converter::Gb18030: return UnicodeEncoding::Gb18030;
    case Converter::EucKr: return UnicodeEncoding::EucKr;
    case Converter::EucJp: return UnicodeEncoding::EucJp;
    case Converter::Big5: return UnicodeEncoding::Big5;
    default: return UnicodeEncoding::Utf8;
    }
}

bool IsUnicode(Converter c) {
    return c == Converter::Utf8 || c == Converter::Gb18030 || c == Converter::EucKr || c == Converter::EucJp ||
           c == Converter::Big5;
}

bool NamesPack(std::string_view name, std::string_view pack) {
    const std::size_t slash = name.find_last_of('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return platform::StartsWithNoCase(file, pack) && (file.size() == pack.size() || file[pack.size()] == '.');
}
}  // namespace

int RelayRequest(int client, UpstreamStream& upstream, ForwardedRequest* record, IdleWatch* idle) {
    if (client < 0 || upstream.fd() < 0) return 0;
    if (upstream.HasPending()) return 1;  // decrypted answer bytes wait: their turn first
    const platform::EitherReady ready = platform::WaitEither(client, upstream.fd(), kRelayWaitMs);
    if (ready.wait == platform::Wait::Error) return 0;
    if (ready.wait == platform::Wait::Timeout || !ready.first) return 1;  // the answer's turn comes next
    ReceiveRoom room(SendPauseMs() == 0);
    std::optional<std::size_t> n = platform::Receive(client, room.data(), room.size());
    if (!n || *n == 0) return 0;
    if (idle != nullptr) idle->Touch();
    std::size_t body = *n;
    if (record != nullptr) {
        // Past its request's body the browser's bytes go nowhere: a second
        // request in the same connection is never forwarded raw.
        body = record->body.Take({room.data(), *n});
        record->Record({room.data(), body});
    }
    if (body == 0) return 1;
    return upstream.Send({room.data(), body}) ? 1 : 0;
}

charset::Converter LoadedConverter(charset::Converter chosen) {
    // A declared pack that did not load: its bytes are better unchanged than misread.
    if (chosen == Converter::Japanese && !PackHasEntry(japanesePack)) return Converter::Unchanged;
    return chosen;
}

bool NeedsMissingPack(charset::Converter c) { return c == Converter::ActivePack && !ActivePackHasEntry(); }

Converter ConverterForForm(Converter c, const unicodeconv::OutputForm& form) {
    if (form.kind == unicodeconv::OutputForm::Kind::kFont || c != Converter::ActivePack) return c;
    const std::string pack = ActivePackName();
    if (NamesPack(pack, "ruvgb")) return Converter::Gb18030;
    if (NamesPack(pack, "ruvbig5")) return Converter::Big5;
    return c;
}

bool WritesEveryForm(Converter c) { return IsUnicode(c); }

bool ConvertBodyPiece(Converter c, int client, ResponseState* response, RuvBuf* out, std::string_view data,
                      LinkHost* host, BodyOutput* output) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const int count = static_cast<int>(data.size());
    switch (c) {
    case Converter::Unchanged: return SendHttp(client, data.data(), count) != 0;
    case Converter::ActivePack: return ConvertWithActivePack(client, response, out, bytes, count) != 0;
    case Converter::Japanese: return ConvertWithPack(japanesePack, client, response, out, bytes, count) != 0;
    case Converter::Utf8:
    case Converter::Gb18030:
    case Converter::EucKr:
    case Converter::EucJp:
    case Converter::Big5: return ConvertUnicode(UnicodeFor(c), client, response, out, bytes, count, host, output) != 0;
    }
    return false;
}

bool FinishBodyConverter(charset::Converter c, int client, ResponseState* response, RuvBuf* out, LinkHost* host,
                         BodyOutput* output) {
    return !IsUnicode(c) || FinishUnicode(UnicodeFor(c), client, response, out, host, output) != 0;
}

std::string BodyConverterName(charset::Converter c) {
    switch (c) {
    case Converter::ActivePack: return ActivePackName();
    case Converter::Japanese: return "ruvjpn.dll";
    case Converter::Big5: return "big5";
    case Converter::Utf8: return "utf-8";
    case Converter::Gb18030: return "gb18030";
    case Converter::EucKr: return "euc-kr";
    case Converter::EucJp: return "euc-jp";
    case Converter::Unchanged: break;
    }
    return {};
}
