// What the user's session offers Ruv: a graphical display, a terminal.
#pragma once

namespace platform {

// DISPLAY or WAYLAND_DISPLAY names a display.
bool HasDisplay();

// `fd` is a terminal that Ruv can read an answer from: not its controlling
// terminal while it runs in the background (reading would stop it).
bool CanAskOnTerminal(int fd);

}  // namespace platform
