#include <chrono>
#include <cstdint>
#include <optional>

#include "libruv.h"
#include "platform/thread.h"
#include "ruv/fileserver/replies.h"
#include "ruv/fileserver/serve.h"
#include "ruv/fixed_texts.h"

namespace fileserver {

void SendFixedReply(int socket, RuvBuf* out, std::string_view reply, const ReplyHooks& hooks) {
    hooks.pageSent(reply);
    SendHttp(socket, reply.data(), static_cast<int>(reply.size()));
    PushRuvBuf(socket, out);
}

void FilePause(const ReplyHooks& hooks) {
    if (const int pause = hooks.pauseMs(); pause > 0) platform::Pause(std::chrono::milliseconds(pause));
}

void SendBody(int socket, platform::File& file, ResponseState* response, RuvBuf* out, const ReplyHooks& hooks) {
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
        int count = static_cast<int>(*got);
        int sent = response->mode == CONTENT_RAW
                       ? SendHttp(socket, reinterpret_cast<const char*>(chunk), count)
                       : hooks.convertChunk(socket, response, out, chunk, count);
        if (!sent) return;
    }
}

}  // namespace fileserver
