// Fuzzes the response header filter with the upstream's bytes cut into
// chunks as recv might cut them. Nothing may crash or write past `line`, and
// the filter's state and facts must stay within their few values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ruv/engine/header_filter.h"

namespace {
void Require(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte is the chunk size, the second the plain-text setting.
    const std::size_t step = 1 + data[0] % 512;
    const bool convertPlain = (data[1] & 1) != 0;
    std::span<const char> bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    ResponseState r = ResponseStateStart(CONTENT_RAW);
    HeaderFilter filter;
    while (!bytes.empty() && r.inHeader != 0) {
        std::span<const char> chunk = bytes.first(std::min(step, bytes.size()));
        HeaderProgress p = filter.Take(chunk, r, convertPlain);
        const HeaderFacts& f = filter.facts();
        Require(p.used <= chunk.size());
        Require(p.ok != filter.held().tooLarge);
        if (!p.ok) return 0;
        Require(r.lineLength >= 0 && r.lineLength < RESPONSE_LINE_ROOM - 1);
        Require(f.typeMode == CONTENT_RAW || f.typeMode == CONTENT_HTML || f.typeMode == CONTENT_PLAIN);
        Require(!f.encoded || f.Mode() == CONTENT_RAW);
        Require(f.length >= -1);
        Require(!f.lengthSeen || (r.contentLength >= 0 && r.contentLength == f.announced));
        if (r.inHeader == 0) Require(p.used >= 1 && chunk[p.used - 1] == '\n');
        bytes = bytes.subspan(chunk.size());
    }
    if (r.inHeader == 0) Require(!filter.held().items.empty() && filter.held().items.back().bytes.ends_with('\n'));
    return 0;
}
