#include <optional>
#include <string>

#include "libruv.h"
#include "platform/dir_scan.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "ruv/fileserver/dir_entry.h"
#include "ruv/fileserver/local_text.h"
#include "ruv/fileserver/replies.h"
#include "ruv/fileserver/serve.h"
#include "ruv/texts/fixed_texts.h"

namespace fileserver {

namespace {
// Tried in this order when a directory is asked for; the first that opens
// is the answer.
constexpr std::u16string_view indexFileNames[] = {u"index.htm", u"index.html", u"default.htm"};

enum class Index { Served, Missing, TooLong };

Index ServeIndexFile(int socket, std::u16string_view path, ResponseState* response, RuvBuf* out,
                     const ReplyHooks& hooks) {
    for (std::u16string_view name : indexFileNames) {
        std::u16string candidate = std::u16string(path) + std::u16string(name);
        if (!FitsWide(candidate, kIndexCandidateRoom)) return Index::TooLong;
        platform::File file = platform::File::OpenForReading(candidate);
        if (!file.isOpen()) continue;
        // The reply start goes with the converter's first flush; an empty
        // index file is answered by the reply start alone.
        response->mode = CONTENT_HTML;
        SendTextBody(socket, file, response, out, kHtmlReplyStart, hooks);
        return Index::Served;
    }
    return Index::Missing;
}

// The heading names the path as the browser shows it: entities keep a
// directory name from turning into markup.
std::optional<std::string> Heading(std::u16string_view path) {
    std::u16string text = std::u16string(kHeadingStart) + EntityForm(path) + std::u16string(kHeadingEnd);
    return Multibyte(text, kDecodedPathRoom, kChunkRoom);
}
}  // namespace

void ServeDirectory(int socket, std::u16string_view path, ResponseState* response, RuvBuf* out,
                    const ReplyHooks& hooks) {
    // Every index candidate is longer than the search pattern ("*.*"), so a
    // path that got past them fits the pattern's area too.
    switch (ServeIndexFile(socket, path, response, out, hooks)) {
        case Index::Served: return;
        case Index::TooLong: SendFixedReply(socket, out, pages::kNotFound, hooks); return;
        case Index::Missing: break;
    }

    platform::DirScan scan(path);
    std::optional<std::string> heading = scan.opened() ? Heading(path) : std::nullopt;
    if (!heading) {
        SendFixedReply(socket, out, pages::kNotFound, hooks);
        return;
    }
    platform::DirEntry entry;
    if (!scan.Next(&entry)) {
        if (scan.failed()) {
            SendFixedReply(socket, out, pages::kNotFound, hooks);
            return;
        }
        // An empty directory: header and heading, no closing.
        hooks.pageSent(kHtmlReplyStart);
        AppendText(socket, out, kHtmlReplyStart);
        AppendText(socket, out, *heading);
        PushRuvBuf(socket, out);
        return;
    }
    hooks.pageSent(kHtmlReplyStart);
    AppendText(socket, out, kHtmlReplyStart);
    AppendText(socket, out, *heading);
    SendDirEntry(socket, entry, out);
    // A browser that stopped reading was given up: the rest would only pause.
    while (!hooks.connectionsEnding() && !platform::IsHungUp(socket) && scan.Next(&entry)) {
        FilePause(hooks);
        SendDirEntry(socket, entry, out);
    }
    AppendText(socket, out, kListingEnd);
    PushRuvBuf(socket, out);
}

}  // namespace fileserver
