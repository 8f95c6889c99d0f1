// Fuzzes ConvertUnicode and FinishUnicode: random bytes in random runs, in
// HTML and plain-text mode, for each encoding, with any font settings, in
// each output form. Every call must succeed and leave nothing in the
// buffer, the end of the body no FONT element open; no append may pass 512
// bytes; the output must be ASCII alone (in the FONT and references forms)
// and stay within a bound per input byte; and the runs together must give
// exactly what the whole body gives in one call, ending in the same
// records.
//
// unicode_convert.cpp is compiled in, with SetRuvBuf and PushRuvBuf sending
// into memory (testsupport/memory_output).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "packs/unicode/unicode_convert.h"
#include "ruv_records.h"
#include "testsupport/memory_output.h"

namespace {

void Check(bool holds) {
    if (!holds) std::abort();
}

// Output one input byte can lead to, at most: a character's longest escape
// with a FONT element opened before it and closed after (a byte completes
// at most two characters, a Big5 letter and its mark, but an error can hand
// back up to three held ones).
std::size_t Bound(std::size_t bytes, int faceLength) {
    return (bytes + 3) * static_cast<std::size_t>(64 + faceLength) + 64;
}

bool AllAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const UnicodeEncoding encoding = input.PickValueInArray({UnicodeEncoding::Utf8, UnicodeEncoding::Gb18030,
                                                             UnicodeEncoding::EucKr, UnicodeEncoding::EucJp,
                                                             UnicodeEncoding::Big5, UnicodeEncoding::ShiftJis,
                                                             UnicodeEncoding::Iso2022Jp});
    BodyOutput form;
    form.form.kind = input.PickValueInArray({unicodeconv::OutputForm::Kind::kFont, unicodeconv::OutputForm::Kind::kNcr,
                                             unicodeconv::OutputForm::Kind::kCharset});
    form.form.charset = input.PickValueInArray(
        {unicodeconv::LegacyCharset::kShiftJis, unicodeconv::LegacyCharset::kEucJp, unicodeconv::LegacyCharset::kIso2022Jp,
         unicodeconv::LegacyCharset::kGbk, unicodeconv::LegacyCharset::kBig5, unicodeconv::LegacyCharset::kEucKorean});
    const bool ascii = form.form.kind != unicodeconv::OutputForm::Kind::kCharset;
    const ContentMode mode = input.ConsumeBool() ? CONTENT_HTML : CONTENT_PLAIN;
    const int fontSize = input.ConsumeIntegralInRange(0, 7);
    const int faceLength = input.ConsumeIntegralInRange(0, 31);
    std::vector<size_t> runs;
    for (int n = input.ConsumeIntegralInRange(0, 24); n > 0; --n) runs.push_back(input.ConsumeIntegralInRange<size_t>(1, 64));
    // Exactly sized, unlike a string's room, so a read past the end shows.
    const std::vector<unsigned char> body = input.ConsumeRemainingBytes<unsigned char>();
    const std::string face(static_cast<size_t>(faceLength), 'N');
    const unsigned char* bytes = body.data();
    testsupport::MemoryOutput& sent = testsupport::SentOutput();

    // In one call, then the end of the body.
    ResponseState response = ResponseStateStart(mode);
    RuvBuf whole = RuvBufStart(face.c_str(), faceLength, fontSize);
    sent.sent.clear();
    BodyOutput wholeForm = form;
    Check(ConvertUnicode(encoding, -1, &response, &whole, bytes, static_cast<int>(body.size()), nullptr, &wholeForm) == 1);
    Check(FinishUnicode(encoding, -1, &response, &whole, nullptr, &wholeForm) == 1);
    Check(whole.bufferFill == 0);
    Check(whole.fontState == 1);  // the end of the body closes the element
    Check(wholeForm.encoderMode == 0);  // and ISO-2022-JP is back in ASCII
    Check(sent.sent.size() <= Bound(body.size(), faceLength));
    Check(!ascii || AllAscii(sent.sent));
    const std::string expected = sent.sent;

    // In runs, the last one taking what is left.
    response = ResponseStateStart(mode);
    RuvBuf out = RuvBufStart(face.c_str(), faceLength, fontSize);
    std::string joined;
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        size_t n = i < runs.size() ? std::min(runs[i], body.size() - at) : body.size() - at;
        sent.sent.clear();
        const std::vector<unsigned char> run(bytes + at, bytes + at + n);
        Check(ConvertUnicode(encoding, -1, &response, &out, run.data(), static_cast<int>(n), nullptr, &form) == 1);
        Check(out.bufferFill == 0);
        Check(out.fontState == 1 || out.fontState == 2);
        Check(sent.sent.size() <= Bound(n, faceLength));
        joined += sent.sent;
        at += n;
    }
    sent.sent.clear();
    Check(FinishUnicode(encoding, -1, &response, &out, nullptr, &form) == 1);
    joined += sent.sent;
    Check(joined == expected);
    Check(std::memcmp(out.decoderState, whole.decoderState, sizeof out.decoderState) == 0);
    Check(out.fontState == whole.fontState && out.markupState == whole.markupState);
    return 0;
}
