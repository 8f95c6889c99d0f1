// Fuzzes a language pack's HtmlConvert: random bytes in random runs, in
// HTML and plain-text mode, with any font settings and now and then a
// decoder state another pack left behind. Every call must succeed, write
// no more than the frame's bound per input byte, and keep the record's
// flags in their ranges; and the runs together must give exactly what the
// whole input gives in one call.
//
// The pack's own HtmlConvert is linked in, with SetRuvBuf and PushRuvBuf
// sending into memory (testsupport/memory_output), which also stops the
// run on an append of more than 512 bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "packs/frame/html_convert.h"
#include "ruv_pack.h"
#include "testsupport/memory_output.h"

namespace {

// A connection's records as it starts, but for a decoder state the input chose.
RuvBuf StartOfConnection(const char* face, int faceLength, int fontSize, int32_t decodeState) {
    RuvBuf out = RuvBufStart(face, faceLength, fontSize);
    out.decodeState = decodeState;
    return out;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const ContentMode mode = input.ConsumeBool() ? CONTENT_HTML : CONTENT_PLAIN;
    const int fontSize = input.ConsumeIntegralInRange(0, 7);
    const int faceLength = input.ConsumeIntegralInRange(0, 31);
    const int32_t decodeState = input.ConsumeIntegralInRange(0, 15) == 0 ? input.ConsumeIntegralInRange(0, 9) : 1;
    std::vector<size_t> runs;
    for (int n = input.ConsumeIntegralInRange(0, 24); n > 0; --n) runs.push_back(input.ConsumeIntegralInRange<size_t>(1, 64));
    // Exactly sized, unlike a string's room, so a read past the end shows.
    const std::vector<unsigned char> body = input.ConsumeRemainingBytes<unsigned char>();
    if (body.empty()) return 0;
    const std::string face(static_cast<size_t>(faceLength), 'N');
    const unsigned char* bytes = body.data();
    const size_t bound = static_cast<size_t>(packframe::MaxOutputPerByte(faceLength));
    testsupport::MemoryOutput& sent = testsupport::SentOutput();

    ResponseState response = ResponseStateStart(mode);

    // In one call.
    RuvBuf whole = StartOfConnection(face.c_str(), faceLength, fontSize, decodeState);
    sent.sent.clear();
    Check(HtmlConvert(-1, &response, &whole, bytes, static_cast<int>(body.size())) == 1);
    Check(sent.sent.size() <= body.size() * bound);
    const std::string expected = sent.sent;

    // In runs, the last one taking what is left.
    RuvBuf out = StartOfConnection(face.c_str(), faceLength, fontSize, decodeState);
    std::string joined;
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        size_t n = i < runs.size() ? std::min(runs[i], body.size() - at) : body.size() - at;
        sent.sent.clear();
        const std::vector<unsigned char> run(bytes + at, bytes + at + n);
        Check(HtmlConvert(-1, &response, &out, run.data(), static_cast<int>(n)) == 1);
        Check(sent.sent.size() <= n * bound);
        Check(out.bufferFill == 0);
        Check(out.fontState == 1 || out.fontState == 2);
        Check(out.inTag == 0 || out.inTag == 1);
        Check(out.spaceEmitted == 0 || out.spaceEmitted == 1);
        joined += sent.sent;
        at += n;
    }
    Check(joined == expected);
    Check(out.decodeState == whole.decodeState && out.detectedEncoding == whole.detectedEncoding &&
          out.fontState == whole.fontState && out.inTag == whole.inTag && out.spaceEmitted == whole.spaceEmitted);
    return 0;
}
