// The desktop front end as a module of its own, ruvdesktop.so beside the
// packs: ruv maps it, and through it Qt and X11, only when a session with a
// display asks for the tray, so the console, --help, --version and a service
// load none of them. The module holds the Qt code alone; every engine symbol
// it uses is resolved from ruv (see ruv/desktop_exports.list), so the process
// keeps one settings store, one pack slot and one listener.
#pragma once

#include <memory>
#include <string>

#include "ruv/tray/front_end.h"

// Looked up as the packs are (platform::LoadLibrary): beside the executable,
// or in the installed pack directory.
inline constexpr char kDesktopModule[] = "ruvdesktop.so";
inline constexpr char kDesktopEntry[] = "RuvDesktopFrontEnd";

extern "C" {
// The module's one export: the desktop front end (the caller owns it), or
// null when the session has no display Qt can reach (a display without a
// notification area yet gets a front end whose icon waits). Qt is given `argv`'s first `*argc` words.
FrontEnd* RuvDesktopFrontEnd(int* argc, char** argv);
}

// When the session has a display: the module's front end, or null. Null
// with `problem` set when the module or its entry cannot be loaded (the
// loader's words); null with `problem` empty when there is no display Qt
// can reach. A loaded module is never unloaded: its front end's code
// lives there, and Qt keeps state past its application object.
std::unique_ptr<FrontEnd> LoadDesktopFrontEnd(int& argc, char** argv, std::string& problem);
