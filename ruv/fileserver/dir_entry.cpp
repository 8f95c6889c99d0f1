#include "ruv/fileserver/dir_entry.h"

#include "libruv.h"
#include "ruv/fileserver/serve.h"

int SendDirEntry(int socket, const platform::DirEntry& entry, RuvBuf* out) {
    using namespace fileserver;
    std::optional<DirEntryLine> line = FormatDirEntry(entry);
    if (!line) return 0;
    Append(socket, out, line->anchor);
    for (int i = 0; i < line->namePadding; ++i) Append(socket, out, " ");
    Append(socket, out, line->time);
    for (int i = 0; i < line->sizePadding; ++i) Append(socket, out, " ");
    Append(socket, out, line->size);
    Append(socket, out, "<BR>");
    return 1;
}
