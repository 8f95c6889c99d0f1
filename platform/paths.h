// Where Ruv keeps its per-user files (the XDG base directories).
#pragma once

#include <string>

namespace platform {

std::string HomeDir();
std::string ConfigHome();  // $XDG_CONFIG_HOME or ~/.config
std::string StateHome();   // $XDG_STATE_HOME or ~/.local/state
std::string DataHome();    // $XDG_DATA_HOME or ~/.local/share

std::string SettingsFilePath();  // <config>/ruv/ruv.reg
std::string LogFilePath();       // <state>/ruv/ruvlog.txt
std::string TlsOriginsFilePath();  // <state>/ruv/tls-origins
std::string AccessLogFilePath();   // <state>/ruv/access.log
std::string FavoritesDir();      // <data>/ruv/Favorites

// Creates every missing directory of `dir` with mode 0700. True when it
// exists afterwards.
bool MakeDirs(const std::string& dir);

}  // namespace platform
