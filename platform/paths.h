// Where Ruv keeps its per-user files (the XDG base directories).
#pragma once

#include <string>

namespace platform {

std::string HomeDir();
std::string ConfigHome();  // $XDG_CONFIG_HOME or ~/.config
std::string StateHome();   // $XDG_STATE_HOME or ~/.local/state
std::string DataHome();    // $XDG_DATA_HOME or ~/.local/share

std::string SettingsFilePath();  // <config>/ruv/ruv.reg, or the file set below
std::string LogFilePath();       // <state>/ruv/ruvlog.txt
std::string TlsOriginsFilePath();  // <state>/ruv/tls-origins
std::string SecureCookiesFilePath();  // <state>/ruv/secure-cookies
std::string AccessLogFilePath();   // <state>/ruv/access.log
std::string FavoritesDir();      // <data>/ruv/Favorites

// Another settings file for this run (ruv --settings FILE), before any
// thread starts; a relative name is taken from the current directory now.
void SetSettingsFilePath(const std::string& file);

// Creates every missing directory of `dir` with mode 0700. True when it
// exists afterwards.
bool MakeDirs(const std::string& dir);

}  // namespace platform
