// The image formats the converter knows, by media type and by the libvips
// loader that reads them, and which of them an old browser decodes itself.
#pragma once

#include <optional>
#include <string_view>

namespace ruv::images {

enum class Format { Jpeg, Png, Gif, Webp, Heif, Jxl };

struct FormatInfo {
  Format format;
  std::string_view mediaType;  // what goes out in Content-Type
  const char* loader;          // the libvips buffer loader's nickname
  bool native;                 // an old browser decodes it
  bool paged;                  // may hold an animation, loaded with n=-1
};

// Lower case, without parameters or surrounding blanks: "Image/WebP; q=1"
// gives "image/webp".
std::string MediaTypeOf(std::string_view contentType);

// The format of a media type as MediaTypeOf gives it; image/heic, image/heif
// and image/avif are all Heif.
std::optional<FormatInfo> FormatOfMediaType(std::string_view mediaType);

const FormatInfo& InfoOf(Format format);

}  // namespace ruv::images
