#include "ruv/fileserver/dir_entry.h"

#include "libruv.h"
#include "ruv/fileserver/serve.h"
#include "ruv/texts/fixed_texts.h"

int SendDirEntry(int socket, const platform::DirEntry& entry, RuvBuf* out) {
    using namespace fileserver;
    std::optional<DirEntryLine> line = FormatDirEntry(entry);
    if (!line) return 0;
    AppendText(socket, out, line->anchor);
    for (int i = 0; i < line->namePadding; ++i) AppendText(socket, out, " ");
    AppendText(socket, out, line->time);
    for (int i = 0; i < line->sizePadding; ++i) AppendText(socket, out, " ");
    AppendText(socket, out, line->size);
    AppendText(socket, out, "<BR>");
    return 1;
}
