// Runs a real program for a test: its own environment, standard input from
// /dev/null, standard error kept in a file for the test to read.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class Program {
public:
    // Starts `path` with `args`; `env` entries replace or add variables
    // (an empty value removes one).
    Program(const std::string& path, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env);
    ~Program();  // kills the program if it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    void Signal(int sig) const;
    // The exit code once it has ended within `patience`; nothing otherwise
    // (also when it was ended by a signal).
    std::optional<int> Wait(std::chrono::milliseconds patience);
    bool Running();
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string stderrPath_;
};

// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForListener(unsigned short port, std::chrono::milliseconds patience);

}  // namespace testsupport
