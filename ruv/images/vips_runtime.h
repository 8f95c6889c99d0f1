// libvips as the converter uses it: started once for the process with its
// memory bounded, the loaders it may run, and its errors as text. Only this
// folder includes <vips/vips.h>.
#pragma once

#include <vips/vips.h>

#include <memory>
#include <optional>
#include <string>

#include "ruv/images/image_formats.h"

namespace ruv::images {

// Starts libvips on the first call (later calls wait for it, then return
// at once). False when it could not start; every call says the same then.
bool StartVips() noexcept;

// Whether this libvips has the format's loader and lets it run (loaders
// libvips marks untrusted, not made for hostile input, are blocked).
// StartVips first.
bool LoaderUsable(Format format) noexcept;

// The format of the loader libvips picks for these bytes, among the usable
// loaders of the table; nothing for bytes no usable loader claims.
std::optional<Format> SniffFormat(const void* data, size_t size) noexcept;

// What libvips reported last, on one line, and the report cleared. The
// library keeps one report for the process, so under load it may carry
// another thread's words as well.
std::string TakeVipsError(std::string_view what);

struct GObjectUnref {
  void operator()(void* object) const noexcept { g_object_unref(object); }
};
using ImagePtr = std::unique_ptr<VipsImage, GObjectUnref>;

struct GFree {
  void operator()(void* memory) const noexcept { g_free(memory); }
};

// Frees what libvips keeps per thread when a call on a connection thread
// ends, as the thread may end soon after.
struct VipsThreadScope {
  VipsThreadScope() = default;
  VipsThreadScope(const VipsThreadScope&) = delete;
  VipsThreadScope& operator=(const VipsThreadScope&) = delete;
  ~VipsThreadScope() { vips_thread_shutdown(); }
};

}  // namespace ruv::images
