// The steps of ServeLocalFile, shared by its directory and file halves.
#pragma once

#include <string_view>

#include "platform/file.h"
#include "ruv/fileserver/fileserver.h"
#include "ruv_records.h"

namespace fileserver {

// One of the fixed error replies, sent at once, then the buffer.
void SendFixedReply(int socket, RuvBuf* out, std::string_view reply, const ReplyHooks& hooks);

// Before every read of a file chunk and before every listing entry after
// the first: the file server feeds a browser at an even, unhurried pace.
void FilePause(const ReplyHooks& hooks);

// Sends the file's body in chunks of at most 512 bytes, paced by FilePause,
// unchanged. Ends when the size taken at opening is used up, a send fails,
// or a read fails or finds the file shorter than it was.
void SendBody(int socket, platform::File& file, const ReplyHooks& hooks);

// The same for a converted body (response->mode set) behind `header`, which
// waits for the converter's choice: the whole reply, its end included.
void SendTextBody(int socket, platform::File& file, ResponseState* response, RuvBuf* out, std::string_view header,
                  const ReplyHooks& hooks);

// A path that ends in "/": its index file, its listing, or "Not Found".
void ServeDirectory(int socket, std::u16string_view path, ResponseState* response, RuvBuf* out,
                    const ReplyHooks& hooks);

// Any other path: the file, or a redirect to the path with "/".
void ServeFile(int socket, std::u16string_view path, ResponseState* response, RuvBuf* out, const ReplyHooks& hooks);

}  // namespace fileserver
