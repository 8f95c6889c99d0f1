#include "ruv/fileserver/fileserver.h"

#include <cstdint>
#include <string>

#include "platform/peer_owner.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "ruv/fileserver/local_text.h"
#include "ruv/fileserver/replies.h"
#include "ruv/fileserver/serve.h"
#include "ruv/texts/fixed_texts.h"

namespace {
constexpr std::uint32_t kLoopbackHost = 0x7F000001;  // 127.0.0.1
}

bool IsLocalPeer(int socket) {
    // Other addresses of the 127 network and the machine's own network
    // addresses are not "this machine's browser"; nor is another user's
    // program on 127.0.0.1.
    std::optional<platform::IPv4Endpoint> peer = platform::PeerIPv4(socket);
    return peer && peer->addr == kLoopbackHost && platform::PeerIsSameUser(socket);
}

void ServeLocalFile(int client, char16_t* localPath, ResponseState* response, RuvBuf* out, const ReplyHooks& hooks) {
    using namespace fileserver;
    if (!IsLocalPeer(client)) {
        SendFixedReply(client, out, pages::kForbidden, hooks);
        return;
    }
    std::u16string path = DecodeLocalPath({localPath, platform::WideLength(localPath, kLocalPathRoom)});
    platform::CopyWideCut(path, localPath, kLocalPathRoom);
    // Paths count from the root; a relative one would count from wherever
    // Ruv happened to be started.
    if (path.empty() || path.front() != u'/') {
        SendFixedReply(client, out, pages::kNotFound, hooks);
        return;
    }
    if (path.back() == u'/') ServeDirectory(client, path, response, out, hooks);
    else ServeFile(client, path, response, out, hooks);
}
