// Sending: complete blocks, paced, and the per-connection output buffer.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "libruv.h"
#include "platform/socket.h"
#include "platform/thread.h"

namespace {
// Every send is followed by this pause: the relay's pacing toward the browser.
// The program sets it from iSendPauseMs at start; 0 sends at full speed.
constexpr int kDefaultSendPauseMs = 50;
constexpr int kLongestSendPauseMs = 1000;
std::atomic<int> sendPauseMs{kDefaultSendPauseMs};
}  // namespace

extern "C" void SetSendPause(int milliseconds) {
    const bool valid = milliseconds >= 0 && milliseconds <= kLongestSendPauseMs;
    sendPauseMs.store(valid ? milliseconds : kDefaultSendPauseMs, std::memory_order_relaxed);
}

extern "C" int SendHttp(int socket, const char* bytes, int count) {
    if (bytes == nullptr || count <= 0) return 0;
    WriteLogFile(bytes, count);
    // A socket with a send timeout (the browser's) fails once that long
    // passes without the peer taking a byte, however many sends it takes.
    const std::chrono::milliseconds limit = platform::SendTimeout(socket);
    int left = count;
    while (left > 0) {
        const char* from = bytes + (count - left);
        const auto size = static_cast<std::size_t>(left);
        std::optional<std::size_t> sent =
            limit.count() > 0 ? platform::SendSomeBefore(socket, from, size, std::chrono::steady_clock::now() + limit)
                              : platform::SendSome(socket, from, size);
        if (!sent && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The browser stopped reading. The connection is given up, so
            // that every later send (a converter's end, a buffer's flush)
            // fails at once instead of waiting again.
            platform::ShutdownBoth(socket);
            return 0;
        }
        if (const int pause = sendPauseMs.load(std::memory_order_relaxed); pause > 0)
            platform::Pause(std::chrono::milliseconds(pause));
        if (!sent || *sent == 0) return 0;
        left -= static_cast<int>(*sent);
    }
    return 1;
}

extern "C" int PushRuvBuf(int socket, RuvBuf* buf) {
    if (buf->bufferFill <= 0) return 1;
    if (!SendHttp(socket, buf->buffer, buf->bufferFill)) return 0;
    buf->bufferFill = 0;
    return 1;
}

extern "C" int SetRuvBuf(int socket, RuvBuf* buf, const char* bytes, int count) {
    if (count < 0) return 0;
    if (buf->bufferFill > RUVBUF_FLUSH_AT - count) {
        if (!PushRuvBuf(socket, buf)) return 0;
    }
    if (count > RUVBUF_ROOM) {
        // No room for it even in the emptied buffer: it follows what was
        // buffered directly, so the browser still gets every byte in order.
        return SendHttp(socket, bytes, count);
    }
    if (count > 0) std::memcpy(buf->buffer + buf->bufferFill, bytes, static_cast<std::size_t>(count));
    buf->bufferFill += count;
    return 1;
}
