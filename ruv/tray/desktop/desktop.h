// The desktop front end's way in, free of Qt: the module's entry and the
// in-process tests make it through here.
#pragma once

#include <memory>

#include "ruv/tray/front_end.h"

// The desktop front end (Qt 6 Widgets) when the session has a display that
// Qt reaches; its icon waits for a notification area when there is none
// yet. None otherwise, and then no trace of Qt is left.
std::unique_ptr<FrontEnd> MakeDesktopFrontEnd(int& argc, char** argv);
