// One answer from the upstream to the browser: its header held and filtered,
// its body relayed unchanged or down the text pipeline to its converter.
#include "ruv/engine/response_relay.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>
#include <vector>

#include "libruv.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "ruv/engine/connection_report.h"
#include "ruv/engine/form_charset.h"
#include "ruv/images/image_module.h"
#include "ruv/engine/secure_cookies.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/tls_origins.h"
#include "ruv/engine/traffic.h"
#include "ruv/texts/fixed_texts.h"

namespace {
using charset::Converter;

constexpr std::size_t kPiece = ReceiveRoom::kSmall;  // the converters' input at a time
constexpr std::size_t kAppendMost = RUVBUF_FLUSH_AT;
constexpr char kDataMarker[] = "*** Data ***\n";

bool IsType(LineKind kind) {
    return kind == LineKind::HtmlType || kind == LineKind::PlainType || kind == LineKind::OtherType;
}

// What the browser receives of a header, for the connection's report: the
// status of its first line, the value of its Content-Type.
void NoteHeaderLine(LineKind kind, std::string_view line, bool first) {
    ConnectionReport* report = ThisConnection();
    if (report == nullptr) return;
    if (first) {
        report->status = StatusCode(line);
        report->contentType.clear();
    } else if (IsType(kind) || kind == LineKind::UnreadType) {
        report->contentType = std::string(FieldValue(line));
    }
}

void NoteConverter(std::string name) {
    if (ConnectionReport* report = ThisConnection()) report->converter = std::move(name);
}

bool AppendToBrowser(int client, RuvBuf& out, std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kAppendMost) {
        std::string_view piece = bytes.substr(at, kAppendMost);
        if (SetRuvBuf(client, &out, piece.data(), static_cast<int>(piece.size())) == 0) return false;
    }
    return true;
}
}  // namespace

ResponseRelay::ResponseRelay(int client, RuvBuf& out, ResponseState& response, AnswerLimits limits)
    : client_(client), out_(out), response_(response), limits_(limits) {}

RelayStep ResponseRelay::Step(UpstreamStream& upstream) {
    if (upstream.fd() < 0 || client_ < 0) return RelayStep::Done;
    if (!upstream.HasPending()) {
        if (std::optional<RelayStep> waited = Wait(upstream)) return *waited;
    }
    // The header is read in 512-byte pieces, whatever the pace: how its
    // lines are filtered must not depend on it.
    ReceiveRoom room(SendPauseMs() == 0 && response_.inHeader == 0);
    const UpstreamRead n = upstream.Receive(room.data(), room.size());
    if (limits_.idle != nullptr) limits_.idle->Touch();
    if (n.got == UpstreamRead::Got::Again) return RelayStep::More;  // a TLS record not complete yet
    if (n.got == UpstreamRead::Got::End) return Finish();
    answered_ = true;
    CountFromOrigin(n.count);
    std::span<const char> bytes(room.data(), n.count);
    if (response_.inHeader != 0) return Header(bytes);
    return Body(bytes);
}

// The wait for either side; none when the upstream has bytes to read.
std::optional<RelayStep> ResponseRelay::Wait(UpstreamStream& upstream) {
    const platform::EitherReady ready = platform::WaitEither(upstream.fd(), client_, kRelayWaitMs);
    if (ready.wait == platform::Wait::Error) return Finish();
    const bool upstreamReady = ready.wait == platform::Wait::Ready && ready.first;
    if (!answered_ && !upstreamReady && limits_.firstByteLimit > IdleWatch::Clock::duration::zero() &&
        IdleWatch::Clock::now() - asked_ >= limits_.firstByteLimit) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.firstByteLimit).count();
        return AnswerInstead(pages::GatewayTimeout(static_cast<int>(seconds)));
    }
    if (ready.wait == platform::Wait::Timeout && limits_.idle != nullptr && limits_.idle->Over()) return Finish();
    if (!upstreamReady) return RelayStep::More;  // the browser's turn comes next
    return std::nullopt;
}

RelayStep ResponseRelay::Header(std::span<const char> bytes) {
    const bool plainText =
        limits_.browser != nullptr ? limits_.browser->convertPlainText : CopySettings().bConvertPlainText != 0;
    HeaderProgress p = filter_.Take(bytes, response_, plainText);
    if (!p.ok) return AnswerInstead(pages::OriginHeaderTooLarge(HeldHeader::kRoom));
    if (response_.inHeader != 0) return RelayStep::More;
    if (limits_.request != nullptr && RedirectsToItself()) {
        filter_.held().Clear();
        return RelayStep::AskAgainOverTls;
    }
    if (!StartBody()) return Finish();
    return Body(bytes.subspan(p.used));
}

// The https:// URLs of the held header become http:// ones, and what the
// origin says of itself is learnt: over TLS its Strict-Transport-Security
// and its Secure cookies (which lose Secure once remembered), over plain
// HTTP its redirect to its own https:// self. Of the rewritten URLs only
// those on a port other than 443 are remembered: http://host:443/ goes over
// TLS by itself. True when the answer redirects the very URL asked for to
// its https:// self, which the browser must never see: it would cache the
// redirect to itself.
bool ResponseRelay::RedirectsToItself() {
    const ForwardedRequest& request = *limits_.request;
    HeldHeader& held = filter_.held();
    const int status = filter_.facts().status;
    const bool redirect = status >= 300 && status <= 399;
    bool toItself = false, hstsSeen = false;
    for (HeldHeader::Item& item : held.items) {
        // The status line stays as it came.
        if (item.log != nullptr || &item == &held.items.front()) continue;
        if (request.secure && request.origin) {
            // Only the first policy counts (RFC 6797 8.1).
            if (item.kind == LineKind::StrictTransportSecurity && !std::exchange(hstsSeen, true))
                KnownTlsOrigins().LearnHsts(request.origin->host, FieldValue(item.bytes));
            if (std::optional<std::string> plain =
                    KnownSecureCookies().ReviseSetCookie(item.bytes, request.origin->host))
                item.bytes = std::move(*plain);
        }
        HttpOrigin origin{{}, 0};
        std::optional<std::string> rewritten = RewriteHeaderLine(item.bytes, &origin);
        if (!rewritten) continue;
        if (origin.port != 0) KnownTlsOrigins().Remember(origin);
        if (redirect && item.kind == LineKind::Location) {
            const std::string_view value = FieldValue(item.bytes);
            std::optional<HttpsUrl> url = ReadHttpsUrl(value);
            if (url && request.origin && url->origin.host == request.origin->host &&
                url->origin.port == request.origin->TlsPort()) {
                // The origin's own word that its http:// URLs are its
                // https:// ones.
                if (!request.secure && request.origin->port == 80) KnownTlsOrigins().Remember(*request.origin);
                std::string_view path = value.substr(url->length);
                if (path.empty()) path = "/";
                toItself = path == request.target.path;
            }
        }
        item.bytes = std::move(*rewritten);
    }
    return toItself && !request.secure && !request.overflowed;
}

// Decides at the header's end how the body goes: de-chunked, decoded, to a
// converter or unchanged, and which held lines that drops. False when the
// header had to be sent and could not be.
bool ResponseRelay::StartBody() {
    const HeaderFacts& facts = filter_.facts();
    ContentMode mode = facts.Mode();
    bodyLength_ = facts.length;
    if (StartImage()) return true;
    const bool routing = CharsetRouting();
    if (routing && facts.encoded && facts.typeMode != CONTENT_RAW && facts.codings == 1) {
        decoder_ = ContentDecoder::For(facts.coding);
        if (decoder_) mode = facts.typeMode;
    }
    const Framing framing = facts.BodyFraming();
    if (mode != CONTENT_RAW && framing == Framing::Chunked) {
        dechunker_.emplace();
        bodyLength_ = -1;  // the chunked framing ends the body
    } else if (framing == Framing::Unknown) {
        // A transfer coding Ruv does not undo: relayed as it came.
        mode = CONTENT_RAW;
    }
    Treat(mode);
    if (mode == CONTENT_RAW) {
        decoder_.reset();
        PutBackLength();
        return SendHeld(false) && PushRuvBuf(client_, &out_) != 0;
    }
    // The header fields that describe bytes the browser will no longer
    // receive: the content coding undone, the chunked framing removed, and
    // with either, the message body length the upstream announced.
    const bool reframed = decoder_ || dechunker_;
    std::erase_if(filter_.held().items, [&](const HeldHeader::Item& item) {
        if (item.log != nullptr) return false;
        return (item.kind == LineKind::Encoding && decoder_) || (item.kind == LineKind::Transfer && dechunker_) ||
               (item.kind == LineKind::Length && reframed);
    });
    text_ = true;
    choosing_ = routing;
    if (facts.textType) {
        if (std::optional<std::string_view> charset = charset::CharsetParameter(*facts.textType))
            declared_ = std::string(*charset);
    }
    if (limits_.request != nullptr && mode == CONTENT_HTML) links_.emplace();
    return true;
}

RelayStep ResponseRelay::Body(std::span<const char> body) {
    if (bodyLength_ >= 0) {
        // Bytes past the announced length are not part of this answer.
        auto left = static_cast<std::size_t>(std::max(0, bodyLength_ - response_.bodyCount));
        body = body.first(std::min(body.size(), left));
    }
    // Counted without overflow, however long the body runs.
    response_.bodyCount +=
        static_cast<std::int32_t>(std::min<std::size_t>(body.size(), INT32_MAX - response_.bodyCount));

    if (image_) {
        if (std::optional<RelayStep> step = HoldImage(body)) return *step;
    } else if (text_) {
        // The converters take 512-byte pieces, however much was read at once.
        for (std::size_t at = 0; at < body.size() && !over_; at += kPiece) {
            if (!Dechunk(body.subspan(at, std::min(kPiece, body.size() - at)))) return Finish();
        }
        if (over_) return Finish();
    } else if (!body.empty()) {
        if (response_.firstBody != 0) {
            WriteLogStr(kDataMarker);
            response_.firstBody = 0;
            BeginPlainText(client_, &response_, &out_);
        }
        if (!SendHttp(client_, body.data(), static_cast<int>(body.size()))) return Finish();
    }
    // A known length ends the answer, also when the upstream stays connected.
    if (bodyLength_ >= 0 && response_.bodyCount >= bodyLength_) return Finish();
    return RelayStep::More;
}

// Upstream bytes of a text body, freed of the chunked framing.
bool ResponseRelay::Dechunk(std::span<const char> piece) {
    std::string unframed;
    if (dechunker_) {
        if (dechunker_->Feed(piece, unframed) != Dechunker::State::Body) over_ = true;
        piece = unframed;
    }
    return Decode(piece);
}

// The body with its content coding undone. Each piece the decoder hands
// over goes down the pipeline, to its send, before the next is decoded: a
// browser that stops reading stops the decoding, and the decoded bytes
// waiting in Ruv stay within one piece.
bool ResponseRelay::Decode(std::span<const char> data) {
    if (!decoder_) return RewriteLinks({data.data(), data.size()}, false);
    bool delivered = true;
    auto deliver = [&](std::string_view piece) { return delivered = RewriteLinks(piece, false); };
    if (decoder_->Feed(data, deliver) != ContentDecoder::State::More) over_ = true;
    return delivered;
}

// Decoded body bytes, their https:// links made followable first.
bool ResponseRelay::RewriteLinks(std::string_view data, bool ended) {
    if (!links_) return ChooseCharset(data, ended);
    std::string scratch;
    std::vector<HttpOrigin> found;  // links to ports other than 443 alone
    std::string_view revised = links_->Feed(data, scratch, found);
    for (const HttpOrigin& origin : found) KnownTlsOrigins().Remember(origin);
    if (!ended) return ChooseCharset(revised, false);
    std::string rest(revised);
    rest += links_->Finish();
    links_.reset();
    return ChooseCharset(rest, true);
}

// Decoded body bytes: held until the converter is chosen, then converted.
bool ResponseRelay::ChooseCharset(std::string_view data, bool ended) {
    if (!choosing_) return Convert(data);
    head_.append(data);
    charset::Choice c = charset::Choose(head_, ended, response_.mode == CONTENT_HTML, declared_);
    if (!c.decided) return true;
    choosing_ = false;
    const std::string head = std::move(head_);
    head_.clear();
    converter_ = LoadedConverter(ConverterForForm(c.converter, limits_.output, head));
    return Convert(std::string_view(head).substr(c.skip));
}

// Body bytes to their converter and on to the browser; the header goes out
// before the first.
bool ResponseRelay::Convert(std::string_view data) {
    if (data.empty()) return true;
    if (response_.firstBody != 0 && !BeginBody()) return false;
    if (meta_) {
        std::string scratch;
        const std::string_view revised = meta_->Feed(data, scratch);
        return ConvertBodyPiece(converter_, client_, &response_, &out_, revised, &linkHost_, &bodyOutput_);
    }
    return ConvertBodyPiece(converter_, client_, &response_, &out_, data, &linkHost_, &bodyOutput_);
}

// The output form the converter writes the body in; in a charset form the
// Content-Type (text/plain too, which goes as text/html) names the charset,
// and so will the page's <meta> charsets.
void ResponseRelay::ChooseForm() {
    if (!WritesEveryForm(converter_)) return;
    bodyOutput_.form = limits_.output;
    if (limits_.output.kind != unicodeconv::OutputForm::Kind::kCharset) return;
    const std::string_view name = unicodeconv::LegacyCharsetName(limits_.output.charset);
    for (HeldHeader::Item& item : filter_.held().items) {
        if (item.log == nullptr && (item.kind == LineKind::HtmlType || item.kind == LineKind::PlainType))
            item.bytes = HeaderWithCharset(item.bytes, name);
    }
    if (response_.mode != CONTENT_HTML) return;
    meta_.emplace(name);
    if (!limits_.formKey.empty())
        KnownFormCharsets().Remember(limits_.formKey, {limits_.output.charset, DecodedEncoding(converter_)});
}

// The held header, now that the converter is known, and the body's start.
bool ResponseRelay::BeginBody() {
    ChooseForm();
    // The one place a missing pack refuses a proxied answer: here the header
    // is still held, and only what the pack would convert needs it.
    if (NeedsMissingPack(converter_)) {
        over_ = finished_ = true;
        AnswerInstead(std::string(pages::kNoLanguagePack));
        return false;
    }
    // Relayed as it is: no plain-text wrapping, the type stays.
    if (converter_ == Converter::Unchanged) {
        Treat(CONTENT_RAW);
        // Neither reframed nor decoded: the upstream's Content-Length still
        // gives the message body length.
        if (!decoder_ && !dechunker_) PutBackLength();
    }
    NoteConverter(BodyConverterName(converter_));
    if (!SendHeld(response_.mode == CONTENT_PLAIN) || PushRuvBuf(client_, &out_) == 0) return false;
    WriteLogStr(kDataMarker);
    response_.firstBody = 0;
    BeginPlainText(client_, &response_, &out_);
    return true;
}

// A body that goes to the browser as it came keeps the Content-Length the
// upstream announced, wherever the upstream put it (servers often send the
// Content-Type first): put back before the Content-Type when no
// Content-Length went on already. A header without a Content-Type the filter
// reads carries none, as ever.
void ResponseRelay::PutBackLength() {
    const HeaderFacts& facts = filter_.facts();
    HeldHeader& held = filter_.held();
    if (!facts.lengthSeen) return;
    auto type = held.items.end();
    for (auto it = held.items.begin(); it != held.items.end(); ++it) {
        if (it->log != nullptr) continue;
        if (it->kind == LineKind::Length) return;
        if (type == held.items.end() && IsType(it->kind)) type = it;
    }
    if (type == held.items.end()) return;
    std::string line = "Content-Length: " + std::to_string(facts.announced) + "\r\n";
    held.size += line.size();
    held.items.insert(type, {std::move(line), LineKind::Length});
}

// Sends the held lines in their order (a text/plain Content-Type as
// text/html when `asHtml`); the header is then no longer held.
bool ResponseRelay::SendHeld(bool asHtml) {
    HeldHeader& held = filter_.held();
    bool ok = true;
    bool first = true;
    for (const HeldHeader::Item& item : held.items) {
        if (item.log != nullptr) {
            WriteLogStr(item.log);
        } else if (ok) {
            const bool plain = asHtml && item.kind == LineKind::PlainType;
            const std::string& line = plain ? AsHtmlType(item.bytes) : item.bytes;
            NoteHeaderLine(item.kind, line, std::exchange(first, false));
            ok = AppendToBrowser(client_, out_, line);
        }
    }
    held.Clear();
    return ok;
}

// The page that stands for an answer the browser never gets.
RelayStep ResponseRelay::AnswerInstead(const std::string& page) {
    filter_.held().Clear();
    NotePageSent(page);
    SendHttp(client_, page.data(), static_cast<int>(page.size()));
    return RelayStep::Done;
}

// The end of an answer: what the link rewriting and the charset choice
// still hold, the plain-text closing when the body has begun, then whatever
// the output buffer still holds. Failures go unreported.
RelayStep ResponseRelay::Finish() {
    if (text_ && !finished_) {
        finished_ = true;
        bool ok = true;
        // A decoder holds nothing back: a truncated stream ends with what it gave.
        if (choosing_ || links_) ok = RewriteLinks({}, true);
        if (ok && response_.firstBody == 0 && meta_)
            ok = ConvertBodyPiece(converter_, client_, &response_, &out_, meta_->Finish(), &linkHost_, &bodyOutput_);
        if (ok && response_.firstBody == 0)
            FinishBodyConverter(converter_, client_, &response_, &out_, &linkHost_, &bodyOutput_);
    }
    if (image_) SendImage();
    // A header without a body, or one the upstream never ended.
    if (!filter_.held().items.empty()) SendHeld(false);
    if (response_.mode == CONTENT_PLAIN && response_.firstBody == 0) EndPlainText(client_, &response_, &out_);
    PushRuvBuf(client_, &out_);
    return RelayStep::Done;
}

// An image answer the browser's settings have converted, its framing and
// coding ones the image step undoes, is held whole from here.
bool ResponseRelay::StartImage() {
    const HeaderFacts& facts = filter_.facts();
    std::string_view type;
    for (const HeldHeader::Item& item : filter_.held().items)
        if (item.log == nullptr && IsType(item.kind)) type = FieldValue(item.bytes);
    if (!image_answer::MayConvert(limits_.browser, facts.status, type)) return false;
    std::unique_ptr<ContentDecoder> decoder;
    if (facts.encoded) {
        if (facts.codings != 1) return false;
        decoder = ContentDecoder::For(facts.coding);
        if (!decoder) return false;
    }
    const Framing framing = facts.BodyFraming();
    if (framing == Framing::Unknown) return false;
    const bool chunked = framing == Framing::Chunked;
    if (chunked) bodyLength_ = -1;  // the chunked framing ends the body
    Treat(CONTENT_RAW);
    image_ = std::make_unique<image_answer::HeldImage>(std::string(type), limits_.browser->imageMaxWidth, chunked,
                                                       std::move(decoder));
    return true;
}

// Body bytes of an image held whole; a step when the body is over or goes
// on unchanged past the converter's bound.
std::optional<RelayStep> ResponseRelay::HoldImage(std::span<const char> bytes) {
    using Took = image_answer::HeldImage::Took;
    if (bytes.empty()) return std::nullopt;
    switch (image_->Take(bytes)) {
        case Took::More: return std::nullopt;
        case Took::Ended: return Finish();
        case Took::TooLarge: break;
    }
    // Past the bound: what came so far and the rest as it comes, unchanged.
    const std::unique_ptr<image_answer::HeldImage> image = std::move(image_);
    PutBackLength();
    if (!SendHeld(false) || PushRuvBuf(client_, &out_) == 0) return Finish();
    WriteLogStr(kDataMarker);
    response_.firstBody = 0;
    if (!SendHttp(client_, image->raw().data(), static_cast<int>(image->raw().size()))) return Finish();
    return std::nullopt;
}

// The held image at the body's end: converted, with its header saying so,
// or the header and body as they came.
bool ResponseRelay::SendImage() {
    const std::unique_ptr<image_answer::HeldImage> image = std::move(image_);
    image_answer::Result r = image->Convert();
    HeldHeader& held = filter_.held();
    std::string_view body = image->raw();
    if (r.outcome == image_answer::Result::Outcome::Converted) {
        std::erase_if(held.items, [](const HeldHeader::Item& item) {
            return item.log == nullptr && (item.kind == LineKind::Encoding || item.kind == LineKind::Transfer ||
                                           item.kind == LineKind::Length);
        });
        for (auto it = held.items.begin(); it != held.items.end(); ++it) {
            if (it->log != nullptr || !IsType(it->kind)) continue;
            it->bytes = "Content-Type: " + r.contentType + "\r\n";
            it = held.items.insert(it, {"Content-Length: " + std::to_string(r.bytes.size()) + "\r\n", LineKind::Length});
            ++it;
        }
        NoteConverter(kImagesModule);
        body = r.bytes;
    } else {
        if (r.outcome == image_answer::Result::Outcome::Failed) {
            if (ConnectionReport* report = ThisConnection()) report->imageFailure = r.reason;
        }
        PutBackLength();
    }
    if (!SendHeld(false) || PushRuvBuf(client_, &out_) == 0) return false;
    if (body.empty()) return true;
    WriteLogStr(kDataMarker);
    response_.firstBody = 0;
    return SendHttp(client_, body.data(), static_cast<int>(body.size()));
}
