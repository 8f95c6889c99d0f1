#include "platform/favorites.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "platform/file.h"
#include "platform/launch.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {

namespace {
// An Internet Shortcut is a few lines; anything larger is not one.
constexpr std::size_t kMaxShortcutBytes = 64 * 1024;

// "scheme:" with the characters RFC 3986 allows in a scheme. It also keeps
// a text that starts with "-" from reaching xdg-open as an option.
bool HasScheme(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!((url[0] >= 'a' && url[0] <= 'z') || (url[0] >= 'A' && url[0] <= 'Z'))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                  c == '.';
        if (!ok) return false;
    }
    return true;
}

// What a shortcut may hand the desktop's opener: web addresses only, never
// a file, a script or another program's scheme.
bool IsWebUrl(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://", "ftp://"})
        if (url.size() > scheme.size() && EqualsNoCase(url.substr(0, scheme.size()), scheme)) return true;
    return false;
}

bool IsShortcutName(std::string_view name) {
    return EndsWithNoCase(name, ".url");
}
}  // namespace

bool ListFavorites(std::vector<std::string>* names) {
    names->clear();
    DIR* dir = ::opendir(FavoritesDir().c_str());
    if (dir == nullptr) return false;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names->emplace_back(e->d_name);
    }
    ::closedir(dir);
    return true;
}

std::optional<std::string> ShortcutUrl(std::string_view text) {
    bool inSection = false;
    while (!text.empty()) {
        std::string_view line = TakeTrimmedLine(&text);
        if (!line.empty() && line.front() == '[') {
            inSection = EqualsNoCase(line, "[InternetShortcut]");
            continue;
        }
        std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos || !EqualsNoCase(TrimBlanks(line.substr(0, eq)), "URL")) continue;
        std::string_view url = TrimBlanks(line.substr(eq + 1));
        if (HasScheme(url) && IsWebUrl(url)) return std::string(url);
        return std::nullopt;
    }
    return std::nullopt;
}

bool OpenFavorite(const std::string& fileName) {
    std::string path = FavoritesDir() + "/" + fileName;
    std::string target = path;
    if (IsShortcutName(fileName)) {
        std::optional<std::string> text = ReadWholeFile(path, kMaxShortcutBytes);
        if (text)
            if (auto url = ShortcutUrl(*text)) target = *url;
    }
    return Launch("xdg-open", {target}) > 0;
}

}  // namespace platform
