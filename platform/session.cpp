#include "platform/session.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <unistd.h>

namespace platform {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && v[0] != 0) return true;
    }
    return false;
}

bool CanAskOnTerminal(int fd) {
    if (::isatty(fd) != 1) return false;
    pid_t foreground = ::tcgetpgrp(fd);
    // A terminal that is not Ruv's controlling one never stops it.
    if (foreground < 0) return errno == ENOTTY;
    return foreground == ::getpgrp();
}

}  // namespace platform
