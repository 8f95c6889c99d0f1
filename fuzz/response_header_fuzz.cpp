// Fuzzes the response header filter with the upstream's bytes cut into
// chunks as recv might cut them. Nothing may crash or write past `line`, and
// the filter's state must stay within its few values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ruv/engine/header_filter.h"

namespace {
void Require(bool ok) {
    if (!ok) std::abort();
}

class CheckedOutput final : public HeaderOutput {
public:
    bool Append(std::string_view bytes) override {
        Require(bytes.size() <= RUVBUF_ROOM);
        text.append(bytes);
        return true;
    }
    bool Push() override {
        ++pushes;
        return true;
    }
    void Log(const char*) override {}
    std::string text;
    int pushes = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte is the chunk size, the second the plain-text setting.
    const std::size_t step = 1 + data[0] % 512;
    const bool convertPlain = (data[1] & 1) != 0;
    std::span<const char> bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

    ResponseState r = ResponseStateStart(CONTENT_RAW);
    RelayTrack t;
    CheckedOutput out;
    while (!bytes.empty() && r.inHeader != 0) {
        std::span<const char> chunk = bytes.first(std::min(step, bytes.size()));
        HeaderProgress p = FilterHeader(chunk, r, t, convertPlain, out);
        Require(p.ok && p.used <= chunk.size());
        Require(r.lineLength >= 0 && r.lineLength < RESPONSE_LINE_ROOM - 1);
        Require(r.mode == CONTENT_RAW || r.mode == CONTENT_HTML || r.mode == CONTENT_PLAIN);
        Require(!t.encoded || r.mode == CONTENT_RAW);
        Require(t.bodyLength >= -1);
        Require(!t.lengthSeen || r.contentLength >= 0);
        if (r.inHeader == 0) Require(p.used >= 1 && chunk[p.used - 1] == '\n');
        bytes = bytes.subspan(chunk.size());
    }
    Require(out.pushes == (r.inHeader == 0 ? 1 : 0));
    if (r.inHeader == 0) Require(out.text.ends_with('\n'));
    return 0;
}
