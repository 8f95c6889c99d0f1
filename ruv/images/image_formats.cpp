// The formats' table: one row per format, the media types that name it.
#include "ruv/images/image_formats.h"

#include <array>
#include <string>
#include <utility>

namespace ruv::images {
namespace {

// Rows stand in the order of the Format enum, because InfoOf indexes by the enum's value. A new
// format must take the same position in both.
constexpr std::array<FormatInfo, 6> kFormats{{
    {Format::Jpeg, "image/jpeg", "jpegload_buffer", true, false},
    {Format::Png, "image/png", "pngload_buffer", true, false},
    {Format::Gif, "image/gif", "gifload_buffer", true, true},
    {Format::Webp, "image/webp", "webpload_buffer", false, true},
    {Format::Heif, "image/heif", "heifload_buffer", false, false},
    {Format::Jxl, "image/jxl", "jxlload_buffer", false, false},
}};

// Several names may share a format, and the answer then carries that format's own row: image/heic
// looks up as Heif, whose mediaType is image/heif.
constexpr std::array<std::pair<std::string_view, Format>, 9> kMediaTypes{{
    {"image/jpeg", Format::Jpeg},
    {"image/pjpeg", Format::Jpeg},
    {"image/png", Format::Png},
    {"image/gif", Format::Gif},
    {"image/webp", Format::Webp},
    {"image/avif", Format::Heif},
    {"image/heic", Format::Heif},
    {"image/heif", Format::Heif},
    {"image/jxl", Format::Jxl},
}};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string MediaTypeOf(std::string_view contentType) {
  // Without a semicolon find gives npos and the whole string stays. Cutting before trimming also
  // removes a blank in front of the semicolon.
  contentType = contentType.substr(0, contentType.find(';'));
  while (!contentType.empty() && IsBlank(contentType.front())) contentType.remove_prefix(1);
  while (!contentType.empty() && IsBlank(contentType.back())) contentType.remove_suffix(1);
  std::string type(contentType);
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return type;
}

// The comparison is exact, so the caller normalises with MediaTypeOf first; an empty or unlisted
// type gives nullopt.
std::optional<FormatInfo> FormatOfMediaType(std::string_view mediaType) {
  for (const auto& [name, format] : kMediaTypes) {
    if (name == mediaType) return InfoOf(format);
  }
  return std::nullopt;
}

// The index is not checked. The reference is to a constant table and stays valid for the whole
// run.
const FormatInfo& InfoOf(Format format) { return kFormats[static_cast<size_t>(format)]; }

}  // namespace ruv::images
