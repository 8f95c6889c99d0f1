// The options of the ruv program. Without any, Ruv starts as it always
// did: the tray when the session has one, the console otherwise.
#pragma once

#include <string>
#include <string_view>

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    bool console = false;      // --console: no tray even with a display
    std::string settingsFile;  // --settings FILE; empty: the usual file
    std::string error;         // with Action::Error: one line, no newline
};

CommandLine ParseCommandLine(int argc, const char* const* argv);

// The text of --help: usage, options, the files as they are now (so the
// settings file named by --settings), the signals, and every settings
// value with its default.
std::string HelpText();

// The text of --version; `buildVersion` is what the build compiled in.
std::string VersionText(std::string_view buildVersion);
