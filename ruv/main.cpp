// Entry point of the ruv program: the desktop front end when the session
// has a display with a notification area, else the console front end.
#include <csignal>
#include <memory>

#include "platform/signals.h"
#include "ruv/tray/console_front_end.h"
#include "ruv/tray/shell.h"
#ifdef RUV_WITH_DESKTOP
#include "ruv/tray/desktop/desktop.h"
#endif

int main(int argc, char** argv) {
    // Before any thread exists, so every thread inherits it: the end
    // signals are taken as events by the front end, never by a handler.
    platform::BlockEndSignals();
    // Messages go to standard error; a reader that has gone away must not
    // end Ruv (sockets already send without SIGPIPE).
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<FrontEnd> frontEnd;
#ifdef RUV_WITH_DESKTOP
    frontEnd = MakeDesktopFrontEnd(argc, argv);
#else
    (void)argc;
    (void)argv;
#endif
    if (!frontEnd) frontEnd = std::make_unique<ConsoleFrontEnd>();
    return RuvMain(*frontEnd);
}
