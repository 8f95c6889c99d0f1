// Entry point of the ruv program: the desktop front end (the module
// ruvdesktop.so) when the session has a display with a notification area
// and --console is not given, else the console front end. Qt is mapped only
// in the former case.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/limits.h"
#include "platform/paths.h"
#include "platform/signals.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "ruv/tray/command_line.h"
#include "ruv/tray/console_front_end.h"
#include "ruv/tray/shell.h"
#include "ruv/tray/desktop_module.h"

#ifndef RUV_BUILD_VERSION
#define RUV_BUILD_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.settingsFile.empty()) platform::SetSettingsFilePath(line.settingsFile);
    switch (line.action) {
        case CommandLine::Action::Error: std::fprintf(stderr, "%s\n", line.error.c_str()); return 2;
        case CommandLine::Action::Help: std::fputs(HelpText().c_str(), stdout); return 0;
        case CommandLine::Action::Version: std::fputs(VersionText(RUV_BUILD_VERSION).c_str(), stdout); return 0;
        case CommandLine::Action::Run: break;
    }

    platform::LimitAllocatorArenas();
    // Before any thread exists, so every thread inherits it: the end
    // signals are taken as events by the front end, never by a handler.
    platform::BlockEndSignals();
    // Messages go to standard error; a reader that has gone away must not
    // end Ruv (sockets already send without SIGPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    platform::RaiseDescriptorLimit();

    std::unique_ptr<FrontEnd> frontEnd;
#ifdef RUV_WITH_DESKTOP
    // Qt sees the program name alone: every option was Ruv's own.
    int qtArgc = 1;
    if (!line.console) {
        std::string problem;
        frontEnd = LoadDesktopFrontEnd(qtArgc, argv, problem);
        if (!problem.empty())
            std::fprintf(stderr, "%s: no desktop front end (%s), running on the console\n",
                         platform::Utf16ToUtf8(Caption()).c_str(), problem.c_str());
    }
#endif
    if (!frontEnd) frontEnd = std::make_unique<ConsoleFrontEnd>();
    return RuvMain(*frontEnd);
}
