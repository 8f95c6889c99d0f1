// The request reader and the upstream connector. A request that cannot be
// served ends with one of three fixed error pages or with nothing at all;
// the browser never sees anything of the request's own bytes.
#include "ruv/engine/request.h"

#include <cstring>
#include <string>

#include "libruv.h"
#include "platform/connect.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/request_line.h"
#include "ruv/engine/settings.h"
#include "ruv/fixed_texts.h"

namespace {
constexpr int kWaitMs = 1000;
constexpr std::size_t kChunk = 512;


void SendPage(int client, std::string_view page) {
    SendHttp(client, page.data(), static_cast<int>(page.size()));
}

// True when addr:port is Ruv's own listener. 0.0.0.0 counts too: Linux
// connects it to the loopback address.
bool IsOwnListener(std::uint32_t addr, std::uint16_t port) {
    std::optional<platform::IPv4Endpoint> own = platform::LocalIPv4(listenSocket.load());
    return own && port == own->port && (addr == own->addr || addr == 0);
}

// A fixed-width settings text up to its terminator (or its room).
std::string FieldText(const char* field, std::size_t room) { return {field, ::strnlen(field, room)}; }
}  // namespace

UpstreamSocket::UpstreamSocket(platform::Socket socket)
    : socket_(std::move(socket)), wake_(std::make_unique<ShutdownOnEnd>(socket_.get())) {}

UpstreamSocket ConnectServer(int client, const char* host, const char* portText) {
    if (host[0] == 0 || portText[0] == 0) return {};
    platform::Socket fresh = platform::NewTcpSocket();
    if (!fresh.valid()) {
        SendPage(client, pages::kInternalError);
        return {};
    }
    UpstreamSocket upstream(std::move(fresh));

    std::optional<std::uint32_t> addr;
    if (host[0] >= '0' && host[0] <= '9') {
        // A dotted address that does not parse is like an unreachable one.
        addr = platform::ParseIPv4(host);
        if (!addr) {
            SendPage(client, pages::kNoResponse);
            return {};
        }
    } else {
        addr = platform::ResolveIPv4(host);
        if (!addr) {
            SendPage(client, pages::kNotFound);
            return {};
        }
    }

    // A port outside 1..65535 is refused like a closed one, and so is Ruv's
    // own listener, which would otherwise pass the request to itself forever.
    std::optional<std::uint16_t> port = PortNumber(portText);
    if (!port || IsOwnListener(*addr, *port) ||
        !platform::ConnectIPv4Stoppable(upstream.get(), *addr, *port, ConnectionsEnding)) {
        SendPage(client, pages::kNoResponse);
        return {};
    }
    return upstream;
}

UpstreamSocket ReadRequest(int client, char16_t* localPath) {
    RequestLineReader reader;
    char chunk[kChunk];
    std::size_t got = 0;
    std::size_t used = 0;
    for (;;) {
        platform::Wait w = platform::WaitReadable(client, kWaitMs);
        if (w == platform::Wait::Error) return {};
        if (w == platform::Wait::Timeout) continue;  // a silent browser is waited for
        std::optional<std::size_t> n = platform::Receive(client, chunk, sizeof chunk);
        if (!n || *n == 0) return {};
        got = *n;
        RequestLineReader::Progress p = reader.Take({chunk, got});
        if (p.state == RequestLineReader::State::TooLong) return {};
        if (p.state == RequestLineReader::State::Complete) {
            used = p.used;
            break;
        }
    }

    std::optional<RequestTarget> target = ParseRequestLine(reader.line());
    if (!target) return {};

    if (IsLocalHost(target->host)) {
        std::u16string path = platform::Utf8ToUtf16(target->path);
        // A path the local file server has no room for is refused whole.
        if (path.size() >= static_cast<std::size_t>(kLocalPathRoom)) return {};
        std::memcpy(localPath, path.data(), path.size() * sizeof(char16_t));
        localPath[path.size()] = 0;
        return {};
    }

    Settings now = CopySettings();
    const bool viaProxy = now.bUseProxy != 0;
    UpstreamSocket upstream =
        viaProxy ? ConnectServer(client, FieldText(now.szProxyServer, sizeof now.szProxyServer).c_str(),
                                 FieldText(now.szProxyPort, sizeof now.szProxyPort).c_str())
                 : ConnectServer(client, target->host.c_str(), target->port.c_str());
    if (!upstream.valid()) return {};

    // The rewritten line and the rest of its chunk go out in one send.
    std::string first = RewriteRequestLine(*target, viaProxy);
    first.append(chunk + used, got - used);
    if (!SendHttp(upstream.get(), first.data(), static_cast<int>(first.size()))) return {};
    return upstream;
}
