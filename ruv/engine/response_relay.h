// One answer of the upstream on its way to the browser.
//
// A ResponseRelay lives for one answer. Its header goes through the header
// filter and is held; at the header's end the filter's facts decide once how
// the body goes: unchanged, or down the text pipeline, where each stage hands
// what it has to the next alone:
//   dechunk (Transfer-Encoding: chunked) -> decode (the content coding:
//   gzip, deflate, br) -> https:// links made http:// ones -> the charset
//   choice -> the converter -> the browser.
// The held header goes to the browser just before the body's first byte,
// when the converter is known, or at the answer's end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "packs/unicode/unicode_convert.h"
#include "ruv/engine/body_decoding.h"
#include "ruv/engine/browser_settings.h"
#include "ruv/engine/charset.h"
#include "ruv/engine/forwarded_request.h"
#include "ruv/engine/header_filter.h"
#include "ruv/engine/https_links.h"
#include "ruv/engine/meta_charset.h"
#include "ruv/engine/image_answer.h"
#include "ruv/engine/relay.h"
#include "ruv/engine/upstream.h"
#include "ruv_records.h"

// What one step of an answer comes to.
enum class RelayStep {
    More,  // go on
    Done,  // the answer is over; what was still owed to the browser has been sent
    // The origin redirected the very URL to its https:// self: nothing of
    // this answer was sent, and the connection asks again over TLS.
    AskAgainOverTls,
};

// What the connection hands each answer.
struct AnswerLimits {
    // The request this answers, where Ruv may rewrite the answer's https://
    // URLs (none: the answer goes as it comes).
    const ForwardedRequest* request = nullptr;
    // The connection's quiet clock, when it has one.
    IdleWatch* idle = nullptr;
    // How long the origin may take to send its answer's first byte, from
    // the relay's construction (zero: no limit); then a 504 page.
    IdleWatch::Clock::duration firstByteLimit{};
    // The connection's settings (its profile's over the main ones); none:
    // the main settings as they are now.
    const BrowserSettings* browser = nullptr;
    // How converted pages go to this browser (szOutput). In a charset form
    // the answer's Content-Type and the page's <meta> charsets name it.
    unicodeconv::OutputForm output{};
    // Where a page served in a charset form is remembered for the form data
    // that comes back (FormCharsetKey; empty: nowhere).
    std::string formKey;
};

class ResponseRelay {
public:
    // `client`, `out` and `response` are the connection's and outlive the
    // relay; `response` starts as ResponseStateStart(CONTENT_RAW) made it.
    ResponseRelay(int client, RuvBuf& out, ResponseState& response, AnswerLimits limits = {});
    ResponseRelay(const ResponseRelay&) = delete;
    ResponseRelay& operator=(const ResponseRelay&) = delete;

    // Waits for the upstream (or the browser) and moves what the upstream
    // sent next. A quiet wait past the idle limit ends the answer.
    RelayStep Step(UpstreamStream& upstream);

private:
    std::optional<RelayStep> Wait(UpstreamStream& upstream);
    RelayStep Header(std::span<const char> bytes);
    bool RedirectsToItself();
    bool StartBody();
    RelayStep Body(std::span<const char> bytes);
    // The text pipeline, in its order.
    bool Dechunk(std::span<const char> piece);
    bool Decode(std::span<const char> data);
    bool RewriteLinks(std::string_view data, bool ended);
    bool ChooseCharset(std::string_view data, bool ended);
    bool Convert(std::string_view data);
    bool BeginBody();
    void ChooseForm();
    // The image step (image_answer.h): the body held whole, then converted.
    bool StartImage();
    std::optional<RelayStep> HoldImage(std::span<const char> bytes);
    bool SendImage();
    // The browser's side.
    void PutBackLength();
    bool SendHeld(bool asHtml);
    RelayStep AnswerInstead(const std::string& page);
    RelayStep Finish();
    void Treat(ContentMode mode) { response_.mode = mode; }

    int client_;
    RuvBuf& out_;
    ResponseState& response_;
    AnswerLimits limits_;
    IdleWatch::Clock::time_point asked_ = IdleWatch::Clock::now();
    bool answered_ = false;  // the upstream's first byte has come
    HeaderFilter filter_;
    // The message body length that ends the answer, even when the upstream
    // keeps the connection open; -1 when the framing or the close ends it.
    std::int32_t bodyLength_ = -1;

    // A text body's pipeline, from the header's end.
    bool text_ = false;
    std::optional<Dechunker> dechunker_;       // the body came chunked
    std::unique_ptr<ContentDecoder> decoder_;  // the body came with a content coding
    std::optional<HtmlLinkRewriter> links_;    // an HTML body's https:// URLs become http:// ones
    bool choosing_ = false;                    // the converter is still to be chosen
    std::optional<std::string> declared_;      // the Content-Type's charset
    std::string head_;                         // body bytes held until the choice
    charset::Converter converter_ = charset::Converter::ActivePack;
    LinkHost linkHost_;      // the Unicode converters' link host between pieces
    BodyOutput bodyOutput_;  // the body's form and its encoder's state between pieces
    std::optional<MetaCharsetRewriter> meta_;  // a charset form's HTML: its <meta> charsets
    bool over_ = false;      // the framing or the decoding has ended the body
    bool finished_ = false;  // the body's end has been written
    std::unique_ptr<image_answer::HeldImage> image_;  // an image body held for its conversion
};
