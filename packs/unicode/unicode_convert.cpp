/*
 * Picks the decoder for the page's encoding and runs the shared conversion template with it, over
 * a sink made from the socket and the RuvBuf; ordinary calls pass body bytes with finish false,
 * the closing call passes none with finish true.
 */
#include "packs/unicode/unicode_convert.h"

#include "packs/frame/ruvbuf_sink.h"
#include "packs/unicode/unicode_convert_impl.h"
#include "packs/unicode/euckr_decoder.h"
#include "packs/unicode/gb18030_decoder.h"
#include "packs/unicode/utf8_decoder.h"

namespace {

int Run(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out, const unsigned char* bytes,
        int count, bool finish) {
    packframe::RuvBufSink sink{socket, out};
    switch (encoding) {
    case UnicodeEncoding::Gb18030:
        return unicodeconv::ConvertWith<unicodeconv::Gb18030Decoder>(sink, *response, *out, bytes, count, finish);
    case UnicodeEncoding::EucKr:
        return unicodeconv::ConvertWith<unicodeconv::EucKrDecoder>(sink, *response, *out, bytes, count, finish);
    // Any value without a case above is read as UTF-8.
    default:
        return unicodeconv::ConvertWith<unicodeconv::Utf8Decoder>(sink, *response, *out, bytes, count, finish);
    }
}

}  // namespace

int ConvertUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out,
                   const unsigned char* bytes, int count) {
    return Run(encoding, socket, response, out, bytes, count, false);
}

// Needs the same encoding as the calls before it, because the held bytes in RuvBuf mean something
// only to the decoder that stored them.
int FinishUnicode(UnicodeEncoding encoding, int socket, ResponseState* response, RuvBuf* out) {
    return Run(encoding, socket, response, out, nullptr, 0, true);
}
