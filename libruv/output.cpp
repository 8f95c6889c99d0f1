// Sending: complete blocks, paced, and the per-connection output buffer.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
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

namespace {
// Every byte to the socket, each send followed by the pause. A socket with
// a send timeout (the browser's) fails once that long passes without the
// peer taking a byte, however many sends it takes.
bool SendAll(int socket, const char* bytes, std::size_t count) {
    const std::chrono::milliseconds limit = platform::SendTimeout(socket);
    std::size_t left = count;
    while (left > 0) {
        const char* from = bytes + (count - left);
        std::optional<std::size_t> sent =
            limit.count() > 0 ? platform::SendSomeBefore(socket, from, left, std::chrono::steady_clock::now() + limit)
                              : platform::SendSome(socket, from, left);
        if (!sent && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The browser stopped reading. The connection is given up, so
            // that every later send (a converter's end, a buffer's flush)
            // fails at once instead of waiting again.
            platform::ShutdownBoth(socket);
            return false;
        }
        if (const int pause = sendPauseMs.load(std::memory_order_relaxed); pause > 0)
            platform::Pause(std::chrono::milliseconds(pause));
        if (!sent || *sent == 0) return false;
        left -= *sent;
    }
    return true;
}

// Unpaced, what a connection thread sends to its browser gathers here and
// goes out in blocks: one send for many small appends (a converted page
// leaves in 512-byte pieces otherwise). The room is taken when bytes come
// and given back at each flush, so a quiet connection holds none.
constexpr std::size_t kGatherRoom = 64 * 1024;
struct Gather {
    int socket = -1;
    bool failed = false;
    std::size_t fill = 0;
    std::unique_ptr<char[]> bytes;
};
thread_local Gather gather;

bool FlushGathered() {
    if (gather.fill == 0) return !gather.failed;
    const bool ok = !gather.failed && SendAll(gather.socket, gather.bytes.get(), gather.fill);
    gather.failed = !ok;
    gather.fill = 0;
    gather.bytes.reset();
    return ok;
}
}  // namespace

extern "C" int SendHttp(int socket, const char* bytes, int count) {
    if (bytes == nullptr || count <= 0) return 0;
    WriteLogFile(bytes, count);
    const auto n = static_cast<std::size_t>(count);
    if (gather.socket == socket) {
        if (gather.failed) return 0;
        const bool unpaced = sendPauseMs.load(std::memory_order_relaxed) == 0;
        if (!unpaced || gather.fill + n > kGatherRoom) {
            if (!FlushGathered()) return 0;
        }
        if (unpaced && n < kGatherRoom) {
            if (!gather.bytes) gather.bytes = std::make_unique_for_overwrite<char[]>(kGatherRoom);
            std::memcpy(gather.bytes.get() + gather.fill, bytes, n);
            gather.fill += n;
            return 1;
        }
    }
    return SendAll(socket, bytes, n) ? 1 : 0;
}

extern "C" int GatherHttp(int socket, int on) {
    if (on == 0) {
        if (gather.socket != socket) return 1;
        const bool ok = FlushGathered();
        gather = Gather{};
        return ok ? 1 : 0;
    }
    if (gather.socket != socket) {
        FlushGathered();
        gather = Gather{};
        gather.socket = socket;
    }
    return 1;
}

extern "C" int FlushHttp(int socket) {
    if (gather.socket != socket) return 1;
    return FlushGathered() ? 1 : 0;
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
    // memmove, not memcpy: a copy whose length the compiler knows to be
    // at most the room is inlined as "rep movsq", which takes several
    // times as long as the C library's vector copy for a converter's run.
    if (count > 0) std::memmove(buf->buffer + buf->bufferFill, bytes, static_cast<std::size_t>(count));
    buf->bufferFill += count;
    return 1;
}
