// The options dialog's procedure: the only place where the user changes the
// settings. It shows the current settings, lists the dial-up entries and
// the three language packs, and on OK switches the pack, puts the new values
// into the running proxy's settings and saves them. Its network group
// (listen address, allowed clients, send pause) is checked first on OK: a
// refused entry shows a message naming it and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ruv/tray/dialog_window.h"

// Opening (InitDialog), the commands IDOK and IDCANCEL, and the click on
// IDC_USE_PROXY (Command with `notification` BN_CLICKED). Returns 1 for
// InitDialog, 0 for everything else. The dialog ends with 1 after a
// successful OK, with 0 after IDCANCEL.
int OptionsDlgProc(DialogWindow& dialog, DialogMessage message, int command = 0, int notification = 0);

// Fills IDC_CONNECTION with the dial-up entries and selects the stored
// default connection in it.
void FillConnectionList(DialogWindow& dialog);

