// The entry of ruvdesktop.so, the one symbol the module exports.
#include "ruv/tray/desktop/desktop.h"
#include "ruv/tray/desktop_module.h"

extern "C" FrontEnd* RuvDesktopFrontEnd(int* argc, char** argv) { return MakeDesktopFrontEnd(*argc, argv).release(); }
