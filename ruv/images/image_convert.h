// Images an old browser can decode: WebP, AVIF, HEIC and JPEG XL (as far as
// this libvips reads them) become JPEG, PNG where the image has an alpha
// band, GIF where it is an animation; with a width bound, JPEG, PNG and GIF
// too are scaled down to it. libvips does the work, streaming and with its
// caches off; nothing outside this folder sees it.
//
// Contract: ConvertForOldBrowser never throws and never ends the process on
// a bad image. Any thread may call it at any time, many at once; the library
// starts on the first call. The body is read during the call only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruv::images {

struct ImageLimits {
  // A larger body is relayed as it is, without being read whole.
  size_t maxInputBytes = 32u << 20;
  // Width times height times pages, from the header, before any pixel is
  // decoded.
  uint64_t maxPixels = 100'000'000;
};

struct ImageResult {
  enum class Outcome {
    Converted,  // bytes and contentType are the new image
    Unchanged,  // the original suits the browser; relay it (reason may say why)
    Failed,     // relay the original; reason is for the access log
  };
  Outcome outcome = Outcome::Unchanged;
  std::string bytes;
  std::string contentType;  // "image/jpeg", "image/png" or "image/gif"
  std::string reason;
};

// contentType is the answer's Content-Type (parameters and case ignored);
// maxWidth 0 means no width bound. A type outside the image types above is
// Unchanged without a look at the body. The bytes decide the format: a body
// labelled image/webp that is in fact a JPEG is treated as a JPEG.
ImageResult ConvertForOldBrowser(std::string_view contentType, std::string_view body, int maxWidth,
                                 const ImageLimits& limits = {}) noexcept;

// Whether this libvips reads the media type (lower case, no parameters);
// asked of the library at run time, so a libvips without HEIF says no to
// image/avif.
bool CanRead(std::string_view mediaType) noexcept;

}  // namespace ruv::images
