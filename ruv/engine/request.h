// Reading the browser's request line and connecting the upstream.
#pragma once

#include <memory>

#include "platform/socket.h"
#include "ruv/engine/connection.h"
#include "ruv/fileserver/fileserver.h"

// The upstream socket of one connection, or none (get() is -1). From before
// its connect until it is closed it is registered with EndConnections, so a
// connection blocked in connect, in a send or in the relay is woken at exit.
class UpstreamSocket {
public:
    UpstreamSocket() = default;
    // Takes `socket` and registers it.
    explicit UpstreamSocket(platform::Socket socket);
    UpstreamSocket(UpstreamSocket&&) = default;
    UpstreamSocket& operator=(UpstreamSocket&&) = delete;

    int get() const { return socket_.get(); }
    bool valid() const { return socket_.valid(); }

private:
    platform::Socket socket_;
    // Declared after socket_, so it is unregistered before the socket closes.
    std::unique_ptr<ShutdownOnEnd> wake_;
};

// Reads the request line from `client`, connects the origin server or the
// upstream proxy, and forwards the rewritten line with the rest of its
// chunk. Returns the upstream socket, or none. On none, localPath (empty on
// entry) is non-empty exactly when the request was for host "localhost".
// Never closes `client`.
UpstreamSocket ReadRequest(int client, char16_t* localPath);

// Connects host:portText (zero-terminated); on failure sends the matching
// error page to `client` (if any) and returns none.
UpstreamSocket ConnectServer(int client, const char* host, const char* portText);
