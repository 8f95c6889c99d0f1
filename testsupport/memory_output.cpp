#include "testsupport/memory_output.h"

#include <cstdlib>
#include <cstring>

#include "libruv.h"

namespace testsupport {

MemoryOutput& SentOutput() {
    static MemoryOutput output;
    return output;
}

}  // namespace testsupport

namespace {
void Send(const char* bytes, int count) {
    testsupport::MemoryOutput& output = testsupport::SentOutput();
    output.sent.append(bytes, static_cast<std::size_t>(count));
    ++output.sends;
}
}  // namespace

extern "C" int PushRuvBuf(int, RuvBuf* buf) {
    // An empty buffer succeeds without counting as a send.
    if (buf->bufferFill <= 0) return 1;
    Send(buf->buffer, buf->bufferFill);
    buf->bufferFill = 0;
    return 1;
}

extern "C" int SetRuvBuf(int socket, RuvBuf* buf, const char* bytes, int count) {
    // The converters append at most 512 bytes at once, whatever the page;
    // anything else is their fault.
    if (count < 0 || count > RUVBUF_FLUSH_AT) std::abort();
    if (buf->bufferFill > RUVBUF_FLUSH_AT - count) PushRuvBuf(socket, buf);
    // memmove, not memcpy: a copy whose length the compiler knows to be
    // at most the room is inlined as "rep movsq", which takes several
    // times as long as the C library's vector copy for a converter's run.
    if (count > 0) std::memmove(buf->buffer + buf->bufferFill, bytes, static_cast<std::size_t>(count));
    buf->bufferFill += count;
    return 1;
}
