// Starting other programs: the desktop's opener, NetworkManager's client.
// Never through a shell, so every argument reaches the program exactly as
// given, quotes, spaces and semicolons included.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {

// Starts `file` (looked up in PATH when it has no "/") with `args` and
// returns at once; the child is reaped in the background, so none is left
// a zombie. The child gets its own process group, standard input from
// /dev/null and no blocked signals. Returns its pid, or -1 when it could not
// be started (for example the program is missing).
int Launch(const std::string& file, const std::vector<std::string>& args);

// What RunAndRead saw.
struct RunResult {
    bool started = false;   // the program ran
    bool exited = false;    // it ended by itself within the time allowed
    int status = -1;        // its exit status when it exited
    std::string output;     // its standard output (at most `maxOutput` bytes)
};

// Runs `file` with `args`, collects its standard output and waits for it to
// end, at most `patience`; a program that takes longer is killed.
RunResult RunAndRead(const std::string& file, const std::vector<std::string>& args,
                     std::chrono::milliseconds patience, std::size_t maxOutput = 1 << 16);

}  // namespace platform
