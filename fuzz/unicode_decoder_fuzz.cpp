// Fuzzes the Unicode decoders: random bytes in random runs. For each
// decoder the runs must decode exactly as the bytes fed one at a time; every
// input byte must belong to exactly one decoded character, in order (nothing
// dropped, nothing read twice; only a Big5 code's combining mark comes with
// no bytes, after its letter); an ASCII character is its own byte; and
// every code point is a Unicode scalar value. UTF-8 must also agree with the
// reference decoder written from the Unicode Standard's table. ISO-2022-JP,
// whose escapes belong to no character, must decode its runs as fed one at
// a time, into scalar values.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "packs/unicode/big5_decoder.h"
#include "packs/unicode/decoder_testing.h"
#include "packs/unicode/eucjp_decoder.h"
#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/iso2022jp_decoder.h"
#include "packs/unicode/shiftjis_decoder.h"
#include "packs/unicode/utf8_decoder.h"
#include "packs/unicode/utf8_reference.h"

namespace {

using unicodeconv::testing::Decoded;

void Check(bool holds) {
    if (!holds) std::abort();
}

template <class Decoder>
std::vector<Decoded> CheckDecoder(const std::string& body, const std::vector<std::size_t>& cuts) {
    const std::vector<Decoded> decoded = unicodeconv::testing::DecodeInRuns<Decoder>(body, cuts);
    Check(decoded == unicodeconv::testing::DecodeByFeed<Decoder>(body));
    std::string joined;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const Decoded& d = decoded[i];
        if (d.bytes.empty())
            Check(i > 0 && decoded[i - 1].bytes.size() == 2 && (d.cp == 0x0304 || d.cp == 0x030C));
        Check(d.bytes.size() <= 4);
        Check(d.cp <= 0x10FFFF && (d.cp < 0xD800 || d.cp > 0xDFFF));
        if (d.cp < 0x80) Check(d.bytes.size() == 1 && static_cast<unsigned char>(d.bytes[0]) == d.cp);
        joined += d.bytes;
    }
    Check(joined == body);
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> lengths;
    for (int n = input.ConsumeIntegralInRange(0, 16); n > 0; --n) lengths.push_back(input.ConsumeIntegralInRange<size_t>(1, 16));
    const std::string body = input.ConsumeRemainingBytesAsString();
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    for (std::size_t length : lengths) {
        at += length;
        if (at >= body.size()) break;
        cuts.push_back(at);
    }
    Check(CheckDecoder<unicodeconv::Utf8Decoder>(body, cuts) == unicodeconv::testing::ReferenceDecode(body));
    CheckDecoder<unicodeconv::Gb18030Decoder>(body, cuts);
    CheckDecoder<unicodeconv::EucKrDecoder>(body, cuts);
    CheckDecoder<unicodeconv::EucJpDecoder>(body, cuts);
    CheckDecoder<unicodeconv::Big5Decoder>(body, cuts);
    CheckDecoder<unicodeconv::ShiftJisDecoder>(body, cuts);
    const std::vector<Decoded> iso = unicodeconv::testing::DecodeInRuns<unicodeconv::Iso2022JpDecoder>(body, cuts);
    Check(iso == unicodeconv::testing::DecodeByFeed<unicodeconv::Iso2022JpDecoder>(body));
    for (const Decoded& d : iso) Check(d.cp <= 0xFFFF && (d.cp < 0xD800 || d.cp > 0xDFFF));
    return 0;
}
