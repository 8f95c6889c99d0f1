// What the user's session offers Ruv: a graphical display, a terminal.
#pragma once

namespace platform {

// DISPLAY or WAYLAND_DISPLAY names a display.
bool HasDisplay();

// `fd` is a terminal and Ruv is in its foreground, so a question asked on
// it can be answered (a background job reading its terminal would be
// stopped instead).
bool IsForegroundTerminal(int fd);

}  // namespace platform
