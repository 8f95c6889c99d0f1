// One image per process, as `vips copy` and ImageMagick's `convert` do, so
// that bench/image_bench.py can time all three alike, process start
// included:
//   image_bench make OUT.webp W H  a photo-like WebP, about 1 MB at 2048x1536
//                                  or 3072x2048
//   image_bench convert IN OUT     ConvertForOldBrowser on IN (as image/webp)
//   image_bench start              libvips started as the converter starts it,
//                                  nothing converted: the library's own memory
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "ruv/images/image_convert.h"

namespace {

// Gradients under blurred noise: detail a photo's encoder has to keep,
// so that the WebP is as large as a photo of its size.
int MakePhoto(const char* path, int width, int height) {
  if (VIPS_INIT("image_bench") != 0) return 1;
  // Fewer pixels carry more detail each, so that both sizes come to 1 MB.
  const double blur = width > 2048 ? 1.6 : 0.9;
  VipsImage* base = vips_image_new();
  VipsImage** t = reinterpret_cast<VipsImage**>(vips_object_local_array(VIPS_OBJECT(base), 12));
  const double scale[] = {255.0 / width, 255.0 / height};
  const double offset[] = {0, 0};
  bool ok = vips_xyz(&t[0], width, height, nullptr) == 0 &&
            vips_linear(t[0], &t[1], scale, offset, 2, nullptr) == 0 &&
            vips_extract_band(t[1], &t[2], 0, nullptr) == 0 && vips_extract_band(t[1], &t[3], 1, nullptr) == 0 &&
            vips_add(t[2], t[3], &t[4], nullptr) == 0 && vips_linear1(t[4], &t[5], 0.5, 0, nullptr) == 0 &&
            [&] {
              VipsImage* bands[] = {t[2], t[5], t[3]};
              return vips_bandjoin(bands, &t[6], 3, nullptr) == 0;
            }() &&
            vips_gaussnoise(&t[7], width, height, "sigma", 60.0, "mean", 0.0, "seed", 1, nullptr) == 0 &&
            vips_gaussblur(t[7], &t[8], blur, nullptr) == 0 && vips_add(t[6], t[8], &t[9], nullptr) == 0 &&
            vips_cast_uchar(t[9], &t[10], nullptr) == 0 &&
            vips_webpsave(t[10], path, "Q", 85, nullptr) == 0;
  if (!ok) std::fprintf(stderr, "image_bench: %s\n", vips_error_buffer());
  g_object_unref(base);
  return ok ? 0 : 1;
}

int Convert(const char* in, const char* out) {
  std::ifstream input(in, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  const ruv::images::ImageResult result = ruv::images::ConvertForOldBrowser("image/webp", body, 0);
  if (result.outcome != ruv::images::ImageResult::Outcome::Converted) {
    std::fprintf(stderr, "image_bench: not converted: %s\n", result.reason.c_str());
    return 1;
  }
  std::ofstream(out, std::ios::binary) << result.bytes;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 5) return MakePhoto(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "start" && argc == 2) return ruv::images::CanRead("image/webp") ? 0 : 1;
  if (mode == "convert" && argc == 4) return Convert(argv[2], argv[3]);
  std::fprintf(stderr, "usage: image_bench make OUT.webp W H | convert IN OUT | start\n");
  return 2;
}
