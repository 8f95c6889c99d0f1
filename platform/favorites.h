// The browser's favorites folder (<data>/ruv/Favorites) and the opening of
// one of its entries with the desktop's opener.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder's entries (files and folders alike, neither "." nor ".."), in
// the order the file system yields them. False when the folder cannot be
// read.
bool ListFavorites(std::vector<std::string>* names);

// Opens the entry `fileName` of the favorites folder with xdg-open, without
// waiting: an Internet Shortcut (".url") opens the URL it holds, anything
// else (or a shortcut without such a URL) the file itself. False when xdg-open
// could not be started.
bool OpenFavorite(const std::string& fileName);

// The URL of an Internet Shortcut's text: the "URL=" line of its
// [InternetShortcut] section, when it is an http, https or ftp URL.
std::optional<std::string> ShortcutUrl(std::string_view text);

}  // namespace platform
