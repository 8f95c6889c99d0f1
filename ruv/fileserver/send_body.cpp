#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "libruv.h"
#include "platform/thread.h"
#include "ruv/fileserver/replies.h"
#include "ruv/fileserver/serve.h"
#include "ruv/texts/fixed_texts.h"

namespace fileserver {

namespace {
// Reads the file in chunks and hands each to `send` until the size taken at
// opening is used up or `send` returns false.
template <typename Send>
void EachChunk(platform::File& file, const ReplyHooks& hooks, Send send) {
    unsigned char chunk[kChunkRoom];
    std::uint64_t left = file.size();
    while (left > 0 && !hooks.connectionsEnding()) {
        FilePause(hooks);
        // Never more than was announced, even when the file has grown.
        std::size_t want = left < sizeof chunk ? static_cast<std::size_t>(left) : sizeof chunk;
        std::optional<std::size_t> got = file.Read({chunk, want});
        // A file that shrank, or a medium that went, can never make up the
        // rest: the reply ends here, and the converter gets no empty chunk.
        if (!got || *got == 0) return;
        left -= *got;
        if (!send(std::span<const unsigned char>(chunk, *got))) return;
    }
}
}  // namespace

void SendFixedReply(int socket, RuvBuf* out, std::string_view reply, const ReplyHooks& hooks) {
    hooks.pageSent(reply);
    SendHttp(socket, reply.data(), static_cast<int>(reply.size()));
    PushRuvBuf(socket, out);
}

void FilePause(const ReplyHooks& hooks) {
    if (const int pause = hooks.pauseMs(); pause > 0) platform::Pause(std::chrono::milliseconds(pause));
}

void SendBody(int socket, platform::File& file, const ReplyHooks& hooks) {
    EachChunk(file, hooks, [socket](std::span<const unsigned char> chunk) {
        return SendHttp(socket, reinterpret_cast<const char*>(chunk.data()), static_cast<int>(chunk.size())) != 0;
    });
}

void SendTextBody(int socket, platform::File& file, ResponseState* response, RuvBuf* out, std::string_view header,
                  const ReplyHooks& hooks) {
    std::unique_ptr<TextReply> text = hooks.startText(socket, response, out, header);
    EachChunk(file, hooks, [&text](std::span<const unsigned char> chunk) { return text->Feed(chunk); });
    text->End();
}

}  // namespace fileserver
