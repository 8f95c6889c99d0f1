// The local file server: answers "localhost" URLs from the file system, for
// a browser of the same user on this machine only.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "ruv_records.h"

// Room of a connection's localPath, in UTF-16 units with the terminator.
constexpr int kLocalPathRoom = 260;

// One converted reply on its way through the engine's converters.
class TextReply {
public:
    virtual ~TextReply() = default;
    // The next bytes of the body, in file order. False once the reply takes
    // no more: a send failed, or the reply was refused.
    virtual bool Feed(std::span<const unsigned char> bytes) = 0;
    // The body's end: what is still held is converted, then the converter's
    // own end, the plain-text closing and the buffer go out (after a failed
    // send too). A refused reply sends nothing more.
    virtual void End() = 0;
};

// What a local reply needs of the connection that carries it. The proxy
// engine fills it in: the file server knows neither the language packs nor
// how the program ends its connections.
struct ReplyHooks {
    // True once the program is ending its connections: a long reply stops.
    bool (*connectionsEnding)();
    // Starts a converted reply (response->mode CONTENT_HTML or
    // CONTENT_PLAIN): `header`, from the status line to the empty line, is
    // held until the converter is chosen from the body's first bytes as a
    // proxied page's is, then goes out with the plain-text wrapping, or the
    // No Language Pack page goes instead when the body needs a pack that is
    // not loaded.
    std::unique_ptr<TextReply> (*startText)(int socket, ResponseState* response, RuvBuf* out, std::string_view header);
    // The pause before every file read and every listing entry after the
    // first, in milliseconds (iSendPauseMs; 0: none).
    int (*pauseMs)();
    // Told of each reply's status line and header (with the page, for a
    // fixed reply) as it goes out, for the connection's access-log line; a
    // converted reply's header is the engine's to tell (startText).
    void (*pageSent)(std::string_view reply);
};

// Sends the whole reply for `localPath` (UTF-16, 260 units with the
// terminator, rewritten in place with the decoded path) on `client`:
// Forbidden to a peer that is not local, an index file or listing for a
// path that ends in "/", a file otherwise, or a redirect to the path with
// "/" when no file of that name opens. Never closes `client`.
void ServeLocalFile(int client, char16_t* localPath, ResponseState* response, RuvBuf* out, const ReplyHooks& hooks);

// True when the peer is exactly 127.0.0.1 and its socket belongs to the
// user running Ruv. A peer that cannot be looked up is not local.
bool IsLocalPeer(int socket);
