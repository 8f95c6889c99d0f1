// The exports of ruvjpn.so.
#include "packs/frame/ruvbuf_sink.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "ruv_pack.h"

// Converts one run through a per-call sink; response and out are dereferenced here, so neither may
// be null.
extern "C" int HtmlConvert(int socket, ResponseState* response, RuvBuf* out, const unsigned char* bytes, int count) {
    packframe::RuvBufSink sink{socket, out};
    return packframe::ConvertRun<ruvjpn::Pack>(sink, *response, *out, bytes, count);
}
