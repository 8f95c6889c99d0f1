/*
 * Binds the converter templates to a connection's RuvBuf and picks the decoder for a page's
 * encoding at run time. Both entry points go through Run, which wraps socket and buffer in a sink,
 * pairs the link host record with the installed hook and calls ConvertWith for one decoder. What a
 * body needs between calls stays in the caller's records, so the same ones must come back until
 * FinishUnicode ends the body.
 */
#include "packs/unicode/unicode_convert.h"

#include <atomic>

#include "packs/frame/ruvbuf_sink.h"
#include "packs/unicode/unicode_convert_impl.h"
#include "packs/unicode/big5_decoder.h"
#include "packs/unicode/eucjp_decoder.h"
#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/iso2022jp_decoder.h"
#include "packs/unicode/shiftjis_decoder.h"
#include "packs/unicode/utf8_decoder.h"

namespace {

// Shared by all threads: the release store pairs with the acquire loads, so what was written
// before installing is visible to a converter that sees the pointer.
std::atomic<HostToAscii> hostHook{nullptr};

int Run(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out, const unsigned char* bytes,
        int count, bool finish, LinkHost* host, BodyOutput* output) {
    packframe::RuvBufSink sink{socket, out};
    // Loaded once per call, so a call keeps one hook from its first byte to its last.
    const unicodeconv::HostHook hook{host, hostHook.load(std::memory_order_acquire)};

    switch (encoding) {
    case UnicodeEncoding::Gb18030:
        return unicodeconv::ConvertWith<unicodeconv::Gb18030Decoder>(sink, *response, *out, bytes, count, finish,
                                                                     hook, output);
    case UnicodeEncoding::EucKr:
        return unicodeconv::ConvertWith<unicodeconv::EucKrDecoder>(sink, *response, *out, bytes, count, finish, hook, output);
    case UnicodeEncoding::EucJp:
        return unicodeconv::ConvertWith<unicodeconv::EucJpDecoder>(sink, *response, *out, bytes, count, finish, hook, output);
    case UnicodeEncoding::ShiftJis:
        return unicodeconv::ConvertWith<unicodeconv::ShiftJisDecoder>(sink, *response, *out, bytes, count, finish, hook,
                                                                      output);
    case UnicodeEncoding::Iso2022Jp:
        return unicodeconv::ConvertWith<unicodeconv::Iso2022JpDecoder>(sink, *response, *out, bytes, count, finish,
                                                                       hook, output);
    case UnicodeEncoding::Big5:
        return unicodeconv::ConvertWith<unicodeconv::Big5Decoder>(sink, *response, *out, bytes, count, finish, hook, output);
    // Takes Utf8 and also a value outside the enum.
    default:
        return unicodeconv::ConvertWith<unicodeconv::Utf8Decoder>(sink, *response, *out, bytes, count, finish, hook, output);
    }
}

}  // namespace

void SetHostToAscii(HostToAscii hook) { hostHook.store(hook, std::memory_order_release); }

HostToAscii CurrentHostToAscii() { return hostHook.load(std::memory_order_acquire); }

int ConvertUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out,
                   const unsigned char* bytes, int count, LinkHost* host, BodyOutput* output) {
    return Run(encoding, socket, response, out, bytes, count, false, host, output);
}

int FinishUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out, LinkHost* host,
                  BodyOutput* output) {
    // With no bytes the decoding loop is skipped; finish then completes the decoder's state and
    // the writer's.
    return Run(encoding, socket, response, out, nullptr, 0, true, host, output);
}
