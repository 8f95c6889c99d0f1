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
    case Converter::ShiftJis: return UnicodeEncoding::ShiftJis;
    case Converter::Iso2022Jp: return UnicodeEncoding::Iso2022Jp;
    default: return UnicodeEncoding::Utf8;
    }
}

bool IsUnicode(Converter c) {
    return c == Converter::Utf8 || c == Converter::Gb18030 || c == Converter::EucKr || c == Converter::EucJp ||
           c == Converter::Big5 || c == Converter::ShiftJis || c == Converter::Iso2022Jp;
}

// Which of its encodings the Japanese pack would read a page in, told as
// the pack tells it: by its first character that is not ASCII. An escape
// to JIS X 0208 is ISO-2022-JP, a first byte 0xA1..0xFE EUC-JP (as the
// pack takes it until a Shift_JIS pair is seen), any other Shift_JIS; a
// page with none is read as Shift_JIS.
Converter JapaneseOf(std::string_view head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        const auto byte = static_cast<unsigned char>(head[i]);
        if (byte == 0x1B && i + 1 < head.size() && head[i + 1] == '$') return Converter::Iso2022Jp;
        if (byte >= 0xA1 && byte <= 0xFE) return Converter::EucJp;
        if (byte >= 0x80) return Converter::ShiftJis;
    }
    return Converter::ShiftJis;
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

Converter ConverterForForm(Converter c, const unicodeconv::OutputForm& form, std::string_view head) {
    if (form.kind == unicodeconv::OutputForm::Kind::kFont) return c;
    if (c == Converter::Japanese) {
        // Declared Shift_JIS or ISO-2022-JP: the escapes tell which.
        return JapaneseOf(head) == Converter::Iso2022Jp ? Converter::Iso2022Jp : Converter::ShiftJis;
    }
    if (c != Converter::ActivePack) return c;
    const std::string pack = ActivePackName();
    if (NamesPack(pack, "ruvjpn")) return JapaneseOf(head);
    if (NamesPack(pack, "ruvgb")) return Converter::Gb18030;
    if (NamesPack(pack, "ruvbig5")) return Converter::Big5;
    return c;
}

bool WritesEveryForm(Converter c) { return IsUnicode(c); }

UnicodeEncoding DecodedEncoding(Converter c) { return UnicodeFor(c); }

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
    case Converter::ShiftJis:
    case Converter::Iso2022Jp:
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
    case Converter::ActivePack: return ConnectionPackName();
    case Converter::Japanese: return "ruvjpn.dll";
    case Converter::Big5: return "big5";
    case Converter::Utf8: return "utf-8";
    case Converter::Gb18030: return "gb18030";
    case Converter::EucKr: return "euc-kr";
    case Converter::EucJp: return "euc-jp";
    case Converter::ShiftJis: return "shift_jis";
    case Converter::Iso2022Jp: return "iso-2022-jp";
    case Converter::Unchanged: break;
    }
    return {};
}
