// The request path's decoding and the listing line of any file name: the
// decoded path is never longer, and a name can never break out of its
// anchor or its link target, nor a line out of its working area.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ruv/fileserver/dir_entry.h"
#include "ruv/fileserver/local_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::u16string text((size - 1) / 2, u'\0');
    std::memcpy(text.data(), data + 1, text.size() * 2);

    std::u16string decoded = fileserver::DecodeLocalPath(text);
    if (decoded.size() > text.size()) std::abort();

    platform::DirEntry entry;
    entry.isDirectory = (data[0] & 1) != 0;
    entry.size = data[0];
    entry.lastWriteTime = static_cast<std::int64_t>(data[0]) * 86400 * 365;
    entry.name = text;
    auto line = fileserver::FormatDirEntry(entry);
    if (!line) return 0;
    const std::string& a = line->anchor;
    if (a.size() > 511 || a.rfind("<A HREF=\"", 0) != 0 || a.size() < 13 || a.compare(a.size() - 4, 4, "</A>") != 0)
        std::abort();
    std::size_t close = a.find("\">");
    if (close == std::string::npos) std::abort();
    std::string target = a.substr(9, close - 9);
    std::string shown = a.substr(close + 2, a.size() - 4 - close - 2);
    if (target.find_first_of("\"<> ") != std::string::npos) std::abort();
    if (shown.find_first_of("\"<>") != std::string::npos) std::abort();
    if (line->namePadding < 0 || line->namePadding > 16 || line->sizePadding < 0) std::abort();
    return 0;
}
