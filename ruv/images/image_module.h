// The converter as a module of its own, ruvimages.so beside the packs:
// libvips is linked into it alone, and ruv maps it, and through it libvips,
// at the first image that needs converting, so that a proxy that converts
// none never carries them. Plain records only cross between the two.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr char kImagesModule[] = "ruvimages.so";
inline constexpr char kImagesEntry[] = "RuvImagesConvert";

extern "C" {
// What the module hands back, each piece once, during the call alone.
struct RuvImageSink {
    void* context;
    void (*bytes)(void* context, const char* data, std::size_t size);
    void (*contentType)(void* context, const char* data, std::size_t size);
    void (*reason)(void* context, const char* data, std::size_t size);
};

// ruv::images::ConvertForOldBrowser's contract over plain records; returns
// the outcome as 0 Converted, 1 Unchanged, 2 Failed.
int RuvImagesConvert(const char* type, std::size_t typeSize, const char* body, std::size_t bodySize,
                     int maxWidth, std::size_t maxInputBytes, std::uint64_t maxPixels, const RuvImageSink* sink);
}
