// The tray menu: built anew on every tap, tracked until the user chooses or
// dismisses it, and its command run at once on the user-interface thread.
#pragma once

#include "ruv/tray/front_end.h"
#include "ruv/tray/menu.h"

// "&Option", "&Stop" (checked while service is stopped), "&Connect" (grayed
// without a default connection), "&Favorites" (the favorites submenu),
// "E&xit". Fills the favorites list.
Menu BuildTrayMenu();

// Runs the command `id` of a tray menu (0: nothing); Exit and Option go
// to `ui`, and do nothing without one.
void RunTrayCommand(int id, FrontEnd* ui);

// Builds, tracks on `ui`, runs the chosen command and empties the favorites
// list, whatever was chosen.
void ShowTrayMenu(FrontEnd& ui);
