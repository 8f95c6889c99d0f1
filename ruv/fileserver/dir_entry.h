// One line of a directory listing.
#pragma once

#include <optional>
#include <string>

#include "platform/dir_scan.h"
#include "ruv_records.h"

namespace fileserver {

// The pieces of one listing line in their multibyte form, in output order:
// the anchor, `namePadding` spaces that fill the name column to 16
// characters, the time, `sizePadding` spaces that right-align the size in
// eight columns, the size (or " &ltDIR&gt"), and then "<BR>".
struct DirEntryLine {
    std::string anchor;
    int namePadding = 0;
    std::string time;
    int sizePadding = 0;
    std::string size;
};

// Formats the line of `entry`. A name longer than 14 characters shows as its
// first 14 and "..". The column counts the characters the browser shows, so
// a name's '<', '>', '&' and '"' count one each although they are written as
// entities; in the link target they are percent-encoded like spaces.
// Nothing when the link target or the anchor does not fit its working area.
std::optional<DirEntryLine> FormatDirEntry(const platform::DirEntry& entry);

}  // namespace fileserver

// Appends the listing line of `entry` to `out`. Returns 0 when the entry is
// left out because its line does not fit the working areas, else 1; failed
// sends are not looked at (the listing runs to its end regardless).
int SendDirEntry(int socket, const platform::DirEntry& entry, RuvBuf* out);
