// The image step: the answers it takes, and the module that converts them.
#include "ruv/engine/image_answer.h"

#include <array>
#include <cstdio>
#include <semaphore>
#include <utility>

#include "libruv.h"
#include "platform/library.h"
#include "platform/text.h"
#include "ruv/images/image_module.h"

namespace image_answer {
namespace {

using Entry = decltype(&RuvImagesConvert);

// The types a browser of old cannot decode, as far as the converter reads them.
constexpr std::array<std::string_view, 4> kForeign{"image/webp", "image/avif", "image/heic", "image/jxl"};
// Browsers can show these already, so they are converted only to fit a width bound.
constexpr std::array<std::string_view, 3> kScalable{"image/jpeg", "image/png", "image/gif"};

// Drops parameters, blanks and case: "Image/WebP; q=1" becomes "image/webp". Without a semicolon,
// find gives npos and the whole text is kept.
std::string MediaType(std::string_view type) {
    return platform::AsciiLowered(platform::TrimBlanks(type.substr(0, type.find(';'))));
}

// The static's initialiser runs once, even when several threads arrive together. So the message is
// printed once, and a failed load is remembered as null and not tried again.
Entry ModuleEntry() {
    // Kept loaded: libvips keeps its threads and types.
    static const Entry entry = [] {
        std::string why;
        // The type comes from the declaration in the module's header; nothing checks the loaded
        // symbol against it, so both sides must change together.
        auto convert = reinterpret_cast<Entry>(platform::KeptModuleEntry(kImagesModule, kImagesEntry, &why));
        if (convert == nullptr) {
            const std::string line = "ruv: images relayed unchanged (" + why + ")\n";
            std::fputs(line.c_str(), stderr);
            WriteLogStr(line.c_str());
        }
        return convert;
    }();
    return entry;
}

// One image can take hundreds of megabytes while it converts.
std::counting_semaphore<2> turns(2);

// Copies the data, so the module's buffer need not outlive the call; a second call would replace
// the first.
void Put(void* to, const char* data, std::size_t size) { static_cast<std::string*>(to)->assign(data, size); }

}  // namespace

bool MayConvert(const BrowserSettings* browser, int status, std::string_view type) {
    if (browser == nullptr || !browser->images || status < 200 || status > 299) return false;
    const std::string media = MediaType(type);
    for (std::string_view t : kForeign)
        if (media == t) return true;
    // image/webp has passed by here whatever the width, while image/png passes with a bound of 640
    // but not with 0.
    if (browser->imageMaxWidth <= 0) return false;
    for (std::string_view t : kScalable)
        if (media == t) return true;
    return false;
}

Result Convert(std::string_view type, std::string_view body, int maxWidth) {
    Result r;
    // Looked up before a turn is taken, so without the module callers return at once with the
    // default Unchanged.
    const Entry convert = ModuleEntry();
    if (convert == nullptr) return r;
    struct Out {
        std::string bytes, contentType, reason;
    } out;
    // Each sink call names its own string through the context.
    struct Sinks {
        static void Bytes(void* o, const char* d, std::size_t n) { Put(&static_cast<Out*>(o)->bytes, d, n); }
        static void Type(void* o, const char* d, std::size_t n) { Put(&static_cast<Out*>(o)->contentType, d, n); }
        static void Reason(void* o, const char* d, std::size_t n) { Put(&static_cast<Out*>(o)->reason, d, n); }
    };
    const RuvImageSink sink{&out, &Sinks::Bytes, &Sinks::Type, &Sinks::Reason};
    turns.acquire();
    const int outcome =
        convert(type.data(), type.size(), body.data(), body.size(), maxWidth, kMostBytes, 100'000'000, &sink);
    turns.release();
    // 0 and 1 are the converter's two good outcomes; any other value counts as a failure.
    r.outcome = outcome == 0 ? Result::Outcome::Converted
                : outcome == 1 ? Result::Outcome::Unchanged
                               : Result::Outcome::Failed;
    r.bytes = std::move(out.bytes);
    r.contentType = std::move(out.contentType);
    r.reason = std::move(out.reason);
    return r;
}

// A null decoder means the body has no content coding, and `dechunker_` exists only for chunked
// bodies.
HeldImage::HeldImage(std::string type, int maxWidth, bool chunked, std::unique_ptr<ContentDecoder> decoder)
    : type_(std::move(type)), maxWidth_(maxWidth), decoder_(std::move(decoder)) {
    if (chunked) dechunker_.emplace();
}

// Keeps the bytes as they came, then removes the chunked framing, then the coding. `raw_` is
// extended first, so even on TooLarge raw() includes this call's bytes.
HeldImage::Took HeldImage::Take(std::span<const char> bytes) {
    raw_.append(bytes.data(), bytes.size());
    if (raw_.size() > kMostBytes) return Took::TooLarge;
    bool ended = false;
    // Declared out here because `bytes` points into it after the block below.
    std::string unframed;
    if (dechunker_) {
        const Dechunker::State s = dechunker_->Feed(bytes, unframed);
        if (s != Dechunker::State::Body) ended = true;
        if (s == Dechunker::State::Malformed) broken_ = true;
        bytes = unframed;
    }
    if (!decoder_) {
        decoded_.append(bytes.data(), bytes.size());
    } else {
        // Returning false once the bound is passed stops the decoder, so a small coded body cannot
        // expand without limit.
        auto keep = [this](std::string_view piece) {
            decoded_.append(piece);
            return decoded_.size() <= kMostBytes;
        };
        const ContentDecoder::State s = decoder_->Feed(bytes, keep);
        if (s != ContentDecoder::State::More) ended = true;
        if (s != ContentDecoder::State::More && s != ContentDecoder::State::Done) broken_ = true;
    }
    // Checked apart from `raw_`, since decoding can grow a body, and before `ended`, so that an
    // oversized body is reported as such.
    if (decoded_.size() > kMostBytes) return Took::TooLarge;
    return ended ? Took::Ended : Took::More;
}

Result HeldImage::Convert() {
    if (broken_ || decoded_.empty()) return {};
    // A coded body that stops before its coding is complete counts as Unchanged, so the browser
    // gets the raw bytes.
    if (decoder_ && decoder_->Finish() != ContentDecoder::State::Done) return {};
    // Qualified because the member of the same name would otherwise hide the function.
    return image_answer::Convert(type_, decoded_, maxWidth_);
}

}  // namespace image_answer
