#include "platform/session.h"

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

bool IsForegroundTerminal(int fd) { return ::isatty(fd) == 1 && ::tcgetpgrp(fd) == ::getpgrp(); }

}  // namespace platform
