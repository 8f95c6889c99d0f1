// The relay between browser and upstream. Browser bytes go upstream
// unchanged; the upstream's answer goes through the header filter and then,
// byte for byte (CONTENT_RAW) or through its converter, to the browser. A
// text body is first freed of its chunked framing and its compression, and
// its converter is chosen from its charset before its first byte goes out.
#include "ruv/engine/relay.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libruv.h"
#include "packs/unicode/unicode_convert.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/header_filter.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/secure_cookies.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/traffic.h"
#include "ruv/texts/fixed_texts.h"

namespace {
using charset::Converter;

constexpr int kWaitMs = 1000;
constexpr std::size_t kChunk = 512;
constexpr std::size_t kAppendMost = RUVBUF_FLUSH_AT;
// Unpaced (iSendPauseMs 0), bytes that go on unchanged are moved in blocks
// this large: one receive and one send each. Paced, the 512-byte reads stay,
// since their pace is what the browser sees.
constexpr std::size_t kLargeBlock = 64 * 1024;

// Room for one receive: 512 bytes on the stack, or a large block taken from
// the heap for this step alone, so an idle connection never holds one.
class ReceiveRoom {
public:
    explicit ReceiveRoom(bool large) {
        if (large) large_ = std::make_unique_for_overwrite<char[]>(kLargeBlock);
    }
    char* data() { return large_ ? large_.get() : small_; }
    std::size_t size() const { return large_ ? kLargeBlock : sizeof small_; }

private:
    char small_[kChunk];
    std::unique_ptr<char[]> large_;
};

bool Unpaced() { return SendPauseMs() == 0; }

constexpr char kDataMarker[] = "*** Data ***\n";

// The header filter's output: the browser, through the connection's RuvBuf.
class BrowserOutput final : public HeaderOutput {
public:
    BrowserOutput(int client, RuvBuf* out) : client_(client), out_(out) {}
    bool Append(std::string_view bytes) override {
        for (std::size_t at = 0; at < bytes.size(); at += kAppendMost) {
            std::string_view piece = bytes.substr(at, kAppendMost);
            if (SetRuvBuf(client_, out_, piece.data(), static_cast<int>(piece.size())) == 0) return false;
        }
        return true;
    }
    bool Push() override { return PushRuvBuf(client_, out_) != 0; }
    void Log(const char* marker) override { WriteLogStr(marker); }

private:
    int client_;
    RuvBuf* out_;
};

// What the browser receives of a header, for the connection's report: the
// status of its first line, the value of its type line.
void NoteHeaderLine(std::string_view line, bool first) {
    ConnectionReport* report = ThisConnection();
    if (report == nullptr) return;
    if (first) {
        report->status = StatusCode(line);
        report->contentType.clear();
    } else if (platform::StartsWithNoCase(line, "content-type:")) {
        std::string_view value = platform::TrimBlanks(line.substr(13));
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
        report->contentType = std::string(value);
    }
}

void NoteConverter(std::string name) {
    if (ConnectionReport* report = ThisConnection()) report->converter = std::move(name);
}

// Sends the held lines in their order (a plain-text type as text/html when
// `asHtml`); the header is then no longer held.
bool SendHeld(HeldHeader& held, HeaderOutput& browser, bool asHtml) {
    bool ok = true;
    bool first = true;
    for (const HeldHeader::Item& item : held.items) {
        if (item.log != nullptr) {
            browser.Log(item.log);
        } else if (ok) {
            const bool plain = asHtml && ClassifyLine(item.bytes).kind == LineKind::PlainType;
            const std::string& line = plain ? AsHtmlType(item.bytes) : item.bytes;
            NoteHeaderLine(line, std::exchange(first, false));
            ok = browser.Append(line);
        }
    }
    held.items.clear();
    held.size = 0;
    return ok;
}

// Holds the filter's output until the header's end. A header past the
// room makes the append fail, with nothing sent.
class HoldingOutput final : public HeaderOutput {
public:
    explicit HoldingOutput(HeldHeader& held) : held_(held) {}
    bool Append(std::string_view bytes) override {
        auto& items = held_.items;
        if (!items.empty() && items.back().log == nullptr && !items.back().bytes.ends_with('\n'))
            items.back().bytes.append(bytes);
        else
            items.push_back({std::string(bytes)});
        held_.size += bytes.size();
        if (held_.size <= HeldHeader::kRoom) return true;
        held_.tooLarge = true;
        return false;
    }
    bool Push() override { return true; }
    void Log(const char* marker) override { held_.items.push_back({{}, marker}); }

private:
    HeldHeader& held_;
};

// The page that stands for an answer the browser never gets.
int AnswerInstead(int client, RelayTrack* track, const std::string& page) {
    track->held.items.clear();
    track->held.size = 0;
    NotePageSent(page);
    SendHttp(client, page.data(), static_cast<int>(page.size()));
    return 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && platform::StartsWithNoCase(a, b);
}

// A header line's value without its line end, when the line is `name`.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':' || !platform::StartsWithNoCase(line, name))
        return std::nullopt;
    std::string_view value = platform::TrimBlanks(line.substr(name.size() + 1));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    return value;
}

// The https:// URLs of a held header become http:// ones, and what the
// origin says of itself is learnt: over TLS its Strict-Transport-Security
// and its Secure cookies (which lose Secure once remembered), over plain
// HTTP its redirect to its own https:// self. Of the rewritten URLs only
// those on a port other than 443 are remembered: http://host:443/ goes over
// TLS by itself. True when the answer redirects the very URL asked for to
// its https:// self, which the browser must never see: it would cache the
// redirect to itself.
bool ReviseHeader(RelayTrack& track) {
    const ForwardedRequest& request = *track.request;
    bool redirect = false, toItself = false, hstsSeen = false;
    for (HeldHeader::Item& item : track.held.items) {
        if (item.log != nullptr) continue;
        if (&item == &track.held.items.front()) {
            const int status = StatusCode(item.bytes);
            redirect = status >= 300 && status <= 399;
            continue;
        }
        if (request.secure && request.origin) {
            // Only the first policy counts (RFC 6797 8.1).
            if (std::optional<std::string_view> hsts = HeaderValue(item.bytes, "strict-transport-security");
                hsts && !std::exchange(hstsSeen, true))
                KnownTlsOrigins().LearnHsts(request.origin->host, *hsts);
            if (std::optional<std::string> plain =
                    KnownSecureCookies().ReviseSetCookie(item.bytes, request.origin->host))
                item.bytes = std::move(*plain);
        }
        HttpOrigin origin{{}, 0};
        std::optional<std::string> rewritten = RewriteHeaderLine(item.bytes, &origin);
        if (!rewritten) continue;
        if (origin.port != 0) KnownTlsOrigins().Remember(origin);
        if (std::optional<std::string_view> value = redirect ? HeaderValue(item.bytes, "location") : std::nullopt) {
            std::optional<HttpsUrl> url = ReadHttpsUrl(*value);
            if (url && request.origin && url->origin.host == request.origin->host &&
                url->origin.port == request.origin->TlsPort()) {
                // The origin's own word that its http:// URLs are its
                // https:// ones.
                if (!request.secure && request.origin->port == 80) KnownTlsOrigins().Remember(*request.origin);
                std::string_view path = value->substr(url->length);
                if (path.empty()) path = "/";
                toItself = path == request.target.path;
            }
        }
        item.bytes = std::move(*rewritten);
    }
    return toItself && !request.secure && !request.overflowed;
}

// A body that goes to the browser as it came keeps the length the upstream
// announced, wherever its line stood (servers often send the type first):
// put back before the type line when no length line went on already. A
// header without a recognised type line carries none, as ever.
void PutBackLength(HeldHeader& held, const ResponseState& response, const RelayTrack& track) {
    if (!track.lengthSeen) return;
    auto type = held.items.end();
    for (auto it = held.items.begin(); it != held.items.end(); ++it) {
        if (it->log != nullptr) continue;
        if (ClassifyLine(it->bytes).kind == LineKind::Length) return;
        if (type == held.items.end() && IsTypeLine(it->bytes)) type = it;
    }
    if (type == held.items.end()) return;
    const std::string line = "Content-Length: " + std::to_string(response.contentLength) + "\r\n";
    held.size += line.size();
    held.items.insert(type, {line});
}

// Decides at the header's end how the body goes: de-chunked, decoded, to a
// converter or unchanged, and which held lines that drops. False when the
// header had to be sent and could not be.
bool StartBody(int client, RuvBuf* out, ResponseState* response, RelayTrack* track) {
    BrowserOutput browser(client, out);
    HeldHeader& held = track->held;

    const bool routing = CharsetRouting();
    int encodings = 0, transfers = 0;
    std::string_view encoding, transfer;
    std::optional<std::string_view> declared;
    for (const HeldHeader::Item& item : held.items) {
        if (item.log != nullptr) continue;
        LineFacts f = ClassifyLine(item.bytes);
        if (f.kind == LineKind::Encoding) ++encodings, encoding = f.value;
        if (f.kind == LineKind::Transfer) ++transfers, transfer = f.value;
        if (f.kind == LineKind::HtmlType || f.kind == LineKind::PlainType) declared = charset::CharsetParameter(f.value);
    }

    auto text = std::make_shared<TextBody>();
    if (routing && track->encoded && track->typeMode != CONTENT_RAW && encodings == 1) {
        text->decoder = ContentDecoder::For(encoding);
        if (text->decoder) response->mode = track->typeMode;
    }
    if (response->mode != CONTENT_RAW && transfers > 0) {
        if (transfers == 1 && EqualsNoCase(transfer, "chunked")) {
            text->dechunker.emplace();
            track->bodyLength = -1;  // the framing ends the body
        } else {
            // A framing Ruv does not undo: relayed as it came.
            response->mode = CONTENT_RAW;
        }
    }
    if (response->mode == CONTENT_RAW) {
        PutBackLength(held, *response, *track);
        return SendHeld(held, browser, false) && browser.Push();
    }

    // The lines that describe bytes the browser will no longer receive.
    std::erase_if(held.items, [&](const HeldHeader::Item& item) {
        if (item.log != nullptr) return false;
        const LineKind kind = ClassifyLine(item.bytes).kind;
        const bool reframed = text->decoder || text->dechunker;
        return (kind == LineKind::Encoding && text->decoder) || (kind == LineKind::Transfer && text->dechunker) ||
               (kind == LineKind::Length && reframed);
    });
    text->choosing = routing;
    if (declared) text->declared = std::string(*declared);
    if (track->request && response->mode == CONTENT_HTML) text->links.emplace();
    track->text = std::move(text);
    return true;
}

UnicodeEncoding UnicodeFor(Converter c) {
    switch (c) {
    case Converter::Gb18030: return UnicodeEncoding::Gb18030;
    case Converter::EucKr: return UnicodeEncoding::EucKr;
    case Converter::EucJp: return UnicodeEncoding::EucJp;
    case Converter::Big5: return UnicodeEncoding::Big5;
    default: return UnicodeEncoding::Utf8;
    }
}

// The converter as the access log names it; "" for none.
std::string ConverterName(Converter c) {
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

bool IsUnicode(Converter c) {
    return c == Converter::Utf8 || c == Converter::Gb18030 || c == Converter::EucKr || c == Converter::EucJp ||
           c == Converter::Big5;
}

}  // namespace

// One piece of a body through its converter; local files' too (relay.h).
bool ConvertBodyPiece(Converter c, int client, ResponseState* response, RuvBuf* out, std::string_view data,
                      LinkHost* host) {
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
    case Converter::Big5: return ConvertUnicode(UnicodeFor(c), client, response, out, bytes, count, host) != 0;
    }
    return false;
}

namespace {

// A body for the active pack while none is loaded: the No Language Pack page
// goes in place of the held header, and the answer ends with nothing more.
bool AnswerWithoutPack(int client, ResponseState* response, RelayTrack* track) {
    track->text->over = track->text->finished = true;
    response->mode = CONTENT_RAW;
    AnswerInstead(client, track, std::string(pages::kNoLanguagePack));
    return false;
}

// Body bytes to their converter; the header goes out before the first.
bool Convert(int client, RuvBuf* out, ResponseState* response, RelayTrack* track, std::string_view data) {
    TextBody& text = *track->text;
    if (data.empty()) return true;
    if (response->firstBody != 0) {
        // The one place a missing pack refuses a proxied answer: here the
        // header is still held, and only what the pack would convert needs it.
        if (NeedsMissingPack(text.converter)) return AnswerWithoutPack(client, response, track);
        // Relayed as it is: no plain-text wrapping, the type stays.
        if (text.converter == Converter::Unchanged) {
            response->mode = CONTENT_RAW;
            // Neither reframed nor decoded: the upstream's length still tells the truth.
            if (!text.decoder && !text.dechunker) PutBackLength(track->held, *response, *track);
        }
        NoteConverter(ConverterName(text.converter));
        BrowserOutput browser(client, out);
        if (!SendHeld(track->held, browser, response->mode == CONTENT_PLAIN) || !browser.Push()) return false;
        WriteLogStr(kDataMarker);
        response->firstBody = 0;
        BeginPlainText(client, response, out);
    }
    return ConvertBodyPiece(text.converter, client, response, out, data, &text.linkHost);
}

// Decoded body bytes: held until the converter is chosen, then converted.
bool Choose(int client, RuvBuf* out, ResponseState* response, RelayTrack* track, std::string_view data, bool ended) {
    TextBody& text = *track->text;
    if (!text.choosing) return Convert(client, out, response, track, data);
    text.head.append(data);
    charset::Choice c = charset::Choose(text.head, ended, response->mode == CONTENT_HTML, text.declared);
    if (!c.decided) return true;
    text.choosing = false;
    text.converter = LoadedConverter(c.converter);
    const std::string head = std::move(text.head);
    text.head.clear();
    return Convert(client, out, response, track, std::string_view(head).substr(c.skip));
}

// Decoded body bytes, their https:// links made followable first.
bool Deliver(int client, RuvBuf* out, ResponseState* response, RelayTrack* track, std::string_view data, bool ended) {
    TextBody& text = *track->text;
    if (!text.links) return Choose(client, out, response, track, data, ended);
    std::string scratch;
    std::vector<HttpOrigin> found;  // links to ports other than 443 alone
    std::string_view revised = text.links->Feed(data, scratch, found);
    for (const HttpOrigin& origin : found) KnownTlsOrigins().Remember(origin);
    if (ended) {
        std::string rest(revised);
        rest += text.links->Finish();
        text.links.reset();
        return Choose(client, out, response, track, rest, ended);
    }
    return Choose(client, out, response, track, revised, ended);
}

// Upstream bytes of a text body through the de-chunker and the decoder.
// Each piece the decoder hands over is delivered, down to its send, before
// the next is decoded: a browser that stops reading stops the decoding, and
// the decoded bytes waiting in Ruv stay within one piece.
bool Feed(int client, RuvBuf* out, ResponseState* response, RelayTrack* track, std::span<const char> body) {
    TextBody& text = *track->text;
    if (text.over) return true;
    std::string unframed;
    std::span<const char> data = body;
    if (text.dechunker) {
        if (text.dechunker->Feed(data, unframed) != Dechunker::State::Body) text.over = true;
        data = unframed;
    }
    if (!text.decoder) return Deliver(client, out, response, track, {data.data(), data.size()}, false);
    bool delivered = true;
    auto deliver = [&](std::string_view piece) {
        return delivered = Deliver(client, out, response, track, piece, false);
    };
    if (text.decoder->Feed(data, deliver) != ContentDecoder::State::More) text.over = true;
    return delivered;
}

// The end of a response: what the link rewriting and the charset choice
// still hold, the plain-text closing when the body has begun, then whatever the
// output buffer still holds. Failures go unreported.
int Finish(int client, RuvBuf* out, ResponseState* response, RelayTrack* track) {
    if (track->text && !track->text->finished) {
        TextBody& text = *track->text;
        text.finished = true;
        bool ok = true;
        // A decoder holds nothing back: a truncated stream ends with what it gave.
        if (ok && (text.choosing || text.links)) ok = Deliver(client, out, response, track, {}, true);
        if (ok && response->firstBody == 0)
            ok = FinishBodyConverter(text.converter, client, response, out, &text.linkHost);
    }
    if (!track->held.items.empty()) {
        // A header without a body, or one the upstream never ended.
        BrowserOutput browser(client, out);
        SendHeld(track->held, browser, false);
    }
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

    if (track->text) {
        // The converters take the designed 512-byte pieces, however much
        // was read at once.
        for (std::size_t at = 0; at < body.size() && !track->text->over; at += kChunk) {
            if (!Feed(client, out, response, track, body.subspan(at, std::min(kChunk, body.size() - at))))
                return Finish(client, out, response, track);
        }
        if (track->text->over) return Finish(client, out, response, track);
    } else if (!body.empty()) {
        if (response->firstBody != 0) {
            WriteLogStr(kDataMarker);
            response->firstBody = 0;
            if (response->mode != CONTENT_RAW) NoteConverter(ActivePackName());
            BeginPlainText(client, response, out);
        }
        if (response->mode == CONTENT_RAW) {
            if (!SendHttp(client, body.data(), static_cast<int>(body.size()))) return Finish(client, out, response, track);
        } else {
            for (std::size_t at = 0; at < body.size(); at += kChunk) {
                std::span<const char> piece = body.subspan(at, std::min(kChunk, body.size() - at));
                if (!ConvertWithActivePack(client, response, out, reinterpret_cast<const unsigned char*>(piece.data()),
                                           static_cast<int>(piece.size())))
                    return Finish(client, out, response, track);
            }
        }
    }
    // A known length ends the answer, also when the upstream stays connected.
    if (track->bodyLength >= 0 && response->bodyCount >= track->bodyLength) return Finish(client, out, response, track);
    return 1;
}
}  // namespace

int RelayRequest(int client, UpstreamStream& upstream, ForwardedRequest* record, IdleWatch* idle) {
    if (client < 0 || upstream.fd() < 0) return 0;
    if (upstream.HasPending()) return 1;  // decrypted answer bytes wait: their turn first
    const platform::EitherReady ready = platform::WaitEither(client, upstream.fd(), kWaitMs);
    if (ready.wait == platform::Wait::Error) return 0;
    if (ready.wait == platform::Wait::Timeout || !ready.first) return 1;  // the answer's turn comes next
    ReceiveRoom room(Unpaced());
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

int RelayRequest(int client, int upstream) {
    PlainStream stream(upstream);
    return RelayRequest(client, stream);
}

int RelayResponse(UpstreamStream& upstream, int client, RuvBuf* out, ResponseState* response, RelayTrack* track) {
    if (upstream.fd() < 0 || client < 0) return 0;
    if (!upstream.HasPending()) {
        const platform::EitherReady ready = platform::WaitEither(upstream.fd(), client, kWaitMs);
        if (ready.wait == platform::Wait::Error) return Finish(client, out, response, track);
        if (!track->answered && !(ready.wait == platform::Wait::Ready && ready.first) &&
            track->firstByteLimit > IdleWatch::Clock::duration::zero() &&
            IdleWatch::Clock::now() - track->asked >= track->firstByteLimit)
            return AnswerInstead(client, track,
                                 pages::GatewayTimeout(static_cast<int>(
                                     std::chrono::duration_cast<std::chrono::seconds>(track->firstByteLimit).count())));
        if (ready.wait == platform::Wait::Timeout && track->idle != nullptr && track->idle->Over())
            return Finish(client, out, response, track);
        if (ready.wait == platform::Wait::Timeout || !ready.first) return 1;  // the browser's turn comes next
    }
    // The header is read in the designed pieces, whatever the pace: how its
    // lines are filtered must not depend on it.
    ReceiveRoom room(Unpaced() && response->inHeader == 0);
    const UpstreamRead n = upstream.Receive(room.data(), room.size());
    if (track->idle != nullptr) track->idle->Touch();
    if (n.got == UpstreamRead::Got::Again) return 1;  // a TLS record not complete yet
    if (n.got == UpstreamRead::Got::End) return Finish(client, out, response, track);
    track->answered = true;
    CountFromOrigin(n.count);

    std::span<const char> bytes(room.data(), n.count);
    if (response->inHeader != 0) {
        HoldingOutput holding(track->held);
        const bool convertPlain = CopySettings().bConvertPlainText != 0;
        HeaderProgress p = FilterHeader(bytes, *response, *track, convertPlain, holding);
        if (track->held.tooLarge) return AnswerInstead(client, track, pages::OriginHeaderTooLarge(HeldHeader::kRoom));
        if (!p.ok) return Finish(client, out, response, track);
        if (response->inHeader != 0) return 1;
        if (track->request && ReviseHeader(*track)) {
            track->askAgain = true;
            track->held.items.clear();
            return 0;
        }
        if (!StartBody(client, out, response, track)) return Finish(client, out, response, track);
        bytes = bytes.subspan(p.used);
    }
    return RelayBody(client, out, response, track, bytes);
}

int RelayResponse(int upstream, int client, RuvBuf* out, ResponseState* response, RelayTrack* track) {
    PlainStream stream(upstream);
    return RelayResponse(stream, client, out, response, track);
}

charset::Converter LoadedConverter(charset::Converter chosen) {
    // A declared pack that did not load: its bytes are better unchanged than misread.
    if (chosen == Converter::Japanese && !PackHasEntry(japanesePack)) return Converter::Unchanged;
    return chosen;
}

bool NeedsMissingPack(charset::Converter c) { return c == Converter::ActivePack && !ActivePackHasEntry(); }

bool FinishBodyConverter(charset::Converter c, int client, ResponseState* response, RuvBuf* out, LinkHost* host) {
    return !IsUnicode(c) || FinishUnicode(UnicodeFor(c), client, response, out, host) != 0;
}

std::string BodyConverterName(charset::Converter c) { return ConverterName(c); }
