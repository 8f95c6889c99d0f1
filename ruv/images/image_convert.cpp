// The conversion: the bytes pick the loader, the header is checked against
// the bounds before a pixel is decoded, then one sequential pipeline
// (vips_thumbnail_buffer: shrink-on-load where the format has it, colour to
// sRGB, orientation applied) runs into the saver of the format the browser
// gets.
#include "ruv/images/image_convert.h"

#include <exception>
#include <memory>

#include "ruv/images/image_formats.h"
#include "ruv/images/vips_runtime.h"

namespace ruv::images {
namespace {

using Outcome = ImageResult::Outcome;

struct BytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

ImageResult Unchanged(std::string reason = {}) { return {Outcome::Unchanged, {}, {}, std::move(reason)}; }
ImageResult Failed(std::string reason) { return {Outcome::Failed, {}, {}, std::move(reason)}; }

// The header alone; pixels are decoded only when the image is read.
ImagePtr OpenHeader(std::string_view body, const FormatInfo& info) {
  if (info.paged) {
    return ImagePtr(vips_image_new_from_buffer(body.data(), body.size(), "", "access", VIPS_ACCESS_SEQUENTIAL,
                                               "n", -1, nullptr));
  }
  return ImagePtr(vips_image_new_from_buffer(body.data(), body.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
}

// The format the browser gets: its own format stays; otherwise GIF for an
// animation (cgif keeps every frame), PNG for an alpha band, else JPEG.
Format TargetFormat(const FormatInfo& source, VipsImage* header) {
  if (source.native) return source.format;
  if (vips_image_get_page_height(header) < header->Ysize) return Format::Gif;
  if (vips_image_hasalpha(header)) return Format::Png;
  return Format::Jpeg;
}

int Save(VipsImage* image, Format format, void** buffer, size_t* size) {
  switch (format) {
    case Format::Jpeg:
      return vips_jpegsave_buffer(image, buffer, size, "Q", 80, "strip", TRUE, nullptr);
    case Format::Png:
      return vips_pngsave_buffer(image, buffer, size, "compression", 6, "strip", TRUE, nullptr);
    case Format::Gif:
      return vips_gifsave_buffer(image, buffer, size, "strip", TRUE, nullptr);
    default:
      vips_error("ruv", "no saver for this format");
      return -1;
  }
}

ImageResult Convert(std::string_view contentType, std::string_view body, int maxWidth, const ImageLimits& limits) {
  const std::optional<FormatInfo> declared = FormatOfMediaType(MediaTypeOf(contentType));
  if (!declared) return Unchanged();
  const bool scaling = maxWidth > 0;
  if (declared->native && !scaling) return Unchanged();
  if (body.size() > limits.maxInputBytes) {
    return Failed("image of " + std::to_string(body.size()) + " bytes, over the bound of " +
                  std::to_string(limits.maxInputBytes));
  }
  if (!StartVips()) return Failed("libvips did not start");
  if (!declared->native && !LoaderUsable(declared->format)) {
    return Unchanged("libvips here does not read " + std::string(declared->mediaType));
  }

  VipsThreadScope threadScope;
  const std::optional<Format> sniffed = SniffFormat(body.data(), body.size());
  if (!sniffed) return Failed("not an image libvips reads");
  const FormatInfo& source = InfoOf(*sniffed);
  // libvips reads the bytes on its worker threads and hands them back
  // through GLib's futex waits, which ThreadSanitizer cannot see; bytes
  // that GLib allocates and frees keep that hand-over inside GLib, so the
  // caller's buffer is never touched by those threads (a memcpy: well
  // under a millisecond a megabyte).
  const std::unique_ptr<GBytes, BytesUnref> bytes(g_bytes_new(body.data(), body.size()));
  body = std::string_view(static_cast<const char*>(g_bytes_get_data(bytes.get(), nullptr)), body.size());
  ImagePtr header = OpenHeader(body, source);
  if (!header) return Failed(TakeVipsError("image header unreadable"));

  const int width = header->Xsize;
  const int height = header->Ysize;  // every page, when loaded with n=-1
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (width <= 0 || height <= 0 || pixels > limits.maxPixels) {
    return Failed("image of " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels (all pages), over the bound of " + std::to_string(limits.maxPixels));
  }
  const bool narrower = !scaling || width <= maxWidth;
  if (source.native && narrower) return Unchanged();

  const Format target = TargetFormat(source, header.get());
  const bool paged = source.paged && vips_image_get_page_height(header.get()) < height;
  header.reset();

  VipsImage* pipeline = nullptr;
  if (vips_thumbnail_buffer(const_cast<char*>(body.data()), body.size(), &pipeline, narrower ? width : maxWidth,
                            "height", VIPS_MAX_COORD, "size", VIPS_SIZE_DOWN, "option_string", paged ? "n=-1" : "",
                            "fail_on", VIPS_FAIL_ON_ERROR, nullptr) != 0) {
    return Failed(TakeVipsError("image unreadable"));
  }
  ImagePtr image(pipeline);
  void* buffer = nullptr;
  size_t size = 0;
  if (Save(image.get(), target, &buffer, &size) != 0) return Failed(TakeVipsError("image not converted"));
  std::unique_ptr<void, GFree> saved(buffer);
  return {Outcome::Converted, std::string(static_cast<const char*>(buffer), size),
          std::string(InfoOf(target).mediaType), {}};
}

}  // namespace

ImageResult ConvertForOldBrowser(std::string_view contentType, std::string_view body, int maxWidth,
                                 const ImageLimits& limits) noexcept {
  try {
    return Convert(contentType, body, maxWidth, limits);
  } catch (const std::exception& e) {
    return Failed(std::string("image not converted: ") + e.what());
  } catch (...) {
    return Failed("image not converted");
  }
}

bool CanRead(std::string_view mediaType) noexcept {
  const std::optional<FormatInfo> info = FormatOfMediaType(mediaType);
  return info && StartVips() && LoaderUsable(info->format);
}

}  // namespace ruv::images
