// The small files Ruv keeps its memories in (TLS origins, Secure cookies):
// one entry a line, read once at start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/paths.h"

// Makes the folder of `path` (so that later writes find it), then hands
// each line of what the file holds (at most `limit` bytes; none when it is
// missing) to `take`, without its line end.
template <class Take>
void ForEachStateLine(const std::string& path, std::size_t limit, Take take) {
    if (path.empty()) return;
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) platform::MakeDirs(path.substr(0, slash));
    const std::optional<std::string> text = platform::ReadWholeFile(path, limit);
    if (!text) return;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        take(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}
