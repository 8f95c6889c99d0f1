// The module ruvimages.so's one export: the converter behind plain records.
#include "ruv/images/image_module.h"

#include <string_view>

#include "ruv/images/image_convert.h"

// Runs the converter, passes its non-empty pieces to the sink's callbacks, then turns the outcome
// into a plain number.
extern "C" __attribute__((visibility("default"))) int RuvImagesConvert(const char* type, std::size_t typeSize,
                                                                       const char* body, std::size_t bodySize,
                                                                       int maxWidth, std::size_t maxInputBytes,
                                                                       std::uint64_t maxPixels,
                                                                       const RuvImageSink* sink) {
    using ruv::images::ImageResult;
    const ruv::images::ImageLimits limits{maxInputBytes, maxPixels};
    // The result lives in this frame, so the pointers given to the callbacks die on return and a
    // receiver must copy what it keeps.
    const ImageResult r =
        ruv::images::ConvertForOldBrowser({type, typeSize}, {body, bodySize}, maxWidth, limits);
    // A null sink still gets the outcome. Empty pieces trigger no callback, so an Unchanged result
    // without a reason makes no calls at all.
    if (sink != nullptr) {
        if (!r.bytes.empty()) sink->bytes(sink->context, r.bytes.data(), r.bytes.size());
        if (!r.contentType.empty()) sink->contentType(sink->context, r.contentType.data(), r.contentType.size());
        if (!r.reason.empty()) sink->reason(sink->context, r.reason.data(), r.reason.size());
    }
    switch (r.outcome) {
        case ImageResult::Outcome::Converted: return 0;
        case ImageResult::Outcome::Unchanged: return 1;
        // Failed leaves the switch for the final return, which gives every path a value.
        case ImageResult::Outcome::Failed: break;
    }
    return 2;
}
