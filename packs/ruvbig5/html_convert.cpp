// The exports of ruvbig5.so.
#include "packs/frame/ruvbuf_sink.h"
#include "packs/ruvbig5/big5_pack.h"
#include "ruv_pack.h"

// Exposes the Big5 pack under unmangled C names: HtmlConvert wraps socket and buffer in a sink for
// ConvertRun, while b5towc looks up single pairs.
extern "C" int HtmlConvert(int socket, ResponseState* response, RuvBuf* out, const unsigned char* bytes, int count) {
    packframe::RuvBufSink sink{socket, out};
    return packframe::ConvertRun<ruvbig5::Pack>(sink, *response, *out, bytes, count);
}

extern "C" uint16_t b5towc(int lead, int trail) { return ruvbig5::Pack::CodeUnitOf(lead, trail); }
