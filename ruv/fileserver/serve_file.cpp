#include <optional>
#include <string>

#include "libruv.h"
#include "platform/file.h"
#include "ruv/fileserver/content_types.h"
#include "ruv/fileserver/local_text.h"
#include "ruv/fileserver/replies.h"
#include "ruv/fileserver/serve.h"
#include "ruv/texts/fixed_texts.h"

namespace fileserver {

namespace {
// A name that does not open as a file may be a directory named without its
// slash: the browser asks again with the slash, and a missing file then
// ends in "Not Found". The path goes into Location as it is, spaces kept.
void SendRedirect(int socket, std::u16string_view path, RuvBuf* out, const ReplyHooks& hooks) {
    std::u16string text = std::u16string(kRedirectStart) + std::u16string(path) + std::u16string(kRedirectEnd);
    std::optional<std::string> reply = Multibyte(text, kDecodedPathRoom, kChunkRoom);
    if (!reply) {
        SendFixedReply(socket, out, pages::kNotFound, hooks);
        return;
    }
    hooks.pageSent(*reply);
    SendHttp(socket, reply->data(), static_cast<int>(reply->size()));
    PushRuvBuf(socket, out);
}
}  // namespace

void ServeFile(int socket, std::u16string_view path, ResponseState* response, RuvBuf* out, const ReplyHooks& hooks) {
    platform::File file = platform::File::OpenForReading(path);
    if (!file.isOpen()) {
        SendRedirect(socket, path, out, hooks);
        return;
    }
    const ContentType& type = ContentTypeFor(path);
    response->mode = type.mode;
    if (type.mode != CONTENT_RAW) {
        // A converted body has no length the browser could be told. The
        // header waits for the converter's choice: a body that needs a
        // missing pack gets the No Language Pack page in its place.
        std::string header = std::string(kReplyStart) + std::string(type.headerLine) + std::string(kHeaderEnd);
        SendTextBody(socket, file, response, out, header, hooks);
        return;
    }
    std::u16string length = std::u16string(kLengthLineStart) + WideDecimal(file.size()) + std::u16string(kLengthLineEnd);
    // A decimal of any size fits the room of the Content-Length header field.
    const std::string header = std::string(kReplyStart) + *Multibyte(length, kLengthLineRoom, kLengthLineRoom) +
                               std::string(type.headerLine) + std::string(kHeaderEnd);
    hooks.pageSent(header);
    AppendText(socket, out, header);
    // The header leaves before the body; a browser that is gone gets no
    // body read for it.
    if (PushRuvBuf(socket, out)) SendBody(socket, file, hooks);
}

}  // namespace fileserver
