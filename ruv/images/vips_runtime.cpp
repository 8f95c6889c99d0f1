// libvips started once: no operation cache (each image is seen once, and a
// cache would hold decoded pixels between connections), few worker threads
// per image (many connections convert at once), warnings kept off stderr
// (they reach the caller as the failure's reason), untrusted loaders
// blocked, so that ImageMagick or a raw loader never reads an origin's bytes.
#include "ruv/images/vips_runtime.h"

#include <malloc.h>

#include <array>
#include <cstdlib>
#include <mutex>

namespace ruv::images {
namespace {

// Worker threads per image. On a 1 MB WebP photo (bench/image_bench.sh)
// one took 184 and 231 ms at 3 and 6 megapixels, two 180 and 219, four 179
// and 216 with a megabyte more resident: the WebP decode is serial, and
// connections converting at once share the cores anyway.
// VIPS_CONCURRENCY, the library's own knob, overrides it.
constexpr int kWorkerThreads = 2;

struct Runtime {
  bool started = false;
  std::array<GType, 6> loaders{};  // by Format; 0: not usable
};

Runtime& TheRuntime() {
  static Runtime runtime;
  return runtime;
}

void Quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

GType UsableLoader(const char* nickname) {
  GType type = vips_type_find("VipsOperation", nickname);
  if (type == 0) return 0;
  auto* operationClass = static_cast<VipsOperationClass*>(g_type_class_ref(type));
  const bool usable = !(operationClass->flags & (VIPS_OPERATION_UNTRUSTED | VIPS_OPERATION_BLOCKED));
  g_type_class_unref(operationClass);
  return usable ? type : 0;
}

void Start() {
  Runtime& runtime = TheRuntime();
  // A decoded frame is one large block. glibc would raise its mmap
  // threshold after the first is freed and keep the next ones in the heap
  // for good; a fixed threshold hands each back when its image is done
  // (measured: 45 MB resident after a 6-megapixel WebP instead of 134).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  if (VIPS_INIT("ruv") != 0) return;
  vips_cache_set_max(0);
  vips_cache_set_max_mem(0);
  vips_cache_set_max_files(0);
  if (std::getenv("VIPS_CONCURRENCY") == nullptr) vips_concurrency_set(kWorkerThreads);
  vips_block_untrusted_set(TRUE);
  g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                         G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                    Quiet, nullptr);
  for (size_t i = 0; i < runtime.loaders.size(); ++i) {
    runtime.loaders[i] = UsableLoader(InfoOf(static_cast<Format>(i)).loader);
  }
  runtime.started = true;
}

}  // namespace

bool StartVips() noexcept {
  static std::once_flag once;
  std::call_once(once, Start);
  return TheRuntime().started;
}

bool LoaderUsable(Format format) noexcept { return TheRuntime().loaders[static_cast<size_t>(format)] != 0; }

std::optional<Format> SniffFormat(const void* data, size_t size) noexcept {
  const char* name = vips_foreign_find_load_buffer(data, size);
  if (name == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  const GType type = vips_type_find("VipsOperation", name);
  const auto& loaders = TheRuntime().loaders;
  for (size_t i = 0; i < loaders.size(); ++i) {
    if (loaders[i] != 0 && loaders[i] == type) return static_cast<Format>(i);
  }
  return std::nullopt;
}

std::string TakeVipsError(std::string_view what) {
  std::unique_ptr<char, GFree> report(vips_error_buffer_copy());
  std::string text(what);
  std::string_view said = report ? std::string_view(report.get()) : std::string_view();
  said = said.substr(0, said.find('\n'));
  if (said.size() > 200) said = said.substr(0, 200);
  if (!said.empty()) text.append(": ").append(said);
  return text;
}

}  // namespace ruv::images
