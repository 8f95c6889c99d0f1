// The image step of an answer: which answers a browser's settings have
// converted, and the conversion itself through the module ruvimages.so
// (image_module.h), loaded at the first image that needs it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ruv/engine/body_decoding.h"
#include "ruv/engine/browser_settings.h"

namespace image_answer {

// The converter's input bound: a longer body goes as it came.
inline constexpr std::size_t kMostBytes = 32u << 20;

// Whether an answer of `status` and Content-Type `type` goes to the image
// step for `browser` (null: none does): bImages on, a 2xx status, and a type
// the converter may change, JPEG, PNG and GIF only with a width bound. Asks
// nothing of the module.
bool MayConvert(const BrowserSettings* browser, int status, std::string_view type);

struct Result {
    enum class Outcome { Converted, Unchanged, Failed };
    Outcome outcome = Outcome::Unchanged;
    std::string bytes;
    std::string contentType;
    std::string reason;  // for the access log on Failed
};

// The whole body converted for a browser of `maxWidth` (0: no bound). At
// most two conversions run at once; further callers wait their turn. A
// missing module makes every answer Unchanged, after one line on standard
// error and in the debug log.
Result Convert(std::string_view type, std::string_view body, int maxWidth);

// One image answer's body held whole: the bytes as they came, for the
// browser should the image stay as it is, and the same body freed of its
// chunked framing and content coding, for the converter.
class HeldImage {
public:
    HeldImage(std::string type, int maxWidth, bool chunked, std::unique_ptr<ContentDecoder> decoder);

    enum class Took {
        More,      // go on
        Ended,     // the chunked framing or the coding ended the body
        TooLarge,  // past kMostBytes: raw() is to go out, the rest after it as it comes
    };
    Took Take(std::span<const char> bytes);

    const std::string& raw() const { return raw_; }
    // The converter's word on the whole body; Unchanged for an empty body
    // (as a HEAD answer's) or one whose framing or coding was broken.
    Result Convert();

private:
    std::string type_;
    int maxWidth_;
    std::optional<Dechunker> dechunker_;
    std::unique_ptr<ContentDecoder> decoder_;
    std::string raw_, decoded_;
    bool broken_ = false;
};

}  // namespace image_answer
