// The one way a test starts a program (ruv, curl, Chromium, Xvfb, a tray
// host): its own session and environment, standard input from /dev/null or
// from a pseudo-terminal that becomes its controlling terminal, standard
// error to a pipe the test reads as it comes, standard output to /dev/null
// or collected.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessSetup {
    std::string path;                                         // the program; without a "/", looked up in PATH
    std::vector<std::pair<std::string, std::string>> setEnv;  // added to the test's environment
    std::vector<std::string> unsetEnv;                        // removed from it
    bool terminal = false;                                    // stdin from a pseudo-terminal
    bool collectOutput = false;                               // stdout to a pipe ReadOutput reads
    std::vector<std::string> args;                            // after the program's name
    int reportFd = -1;  // a descriptor of the child that writes to a pipe ReadReport reads
};

// A descriptor the object closes when it goes.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

class Process {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit Process(const ProcessSetup& setup);
    ~Process();  // a program still running is killed
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Reads standard error until it holds `text` after what earlier waits
    // consumed, or `timeoutMs` pass; true when it appeared.
    bool WaitForStderr(std::string_view text, int timeoutMs = 10000);
    // Everything read from standard error so far.
    const std::string& stderrText() const { return stderr_; }
    // Reads what is on standard error now, without waiting.
    void DrainStderr();

    // With collectOutput: standard output up to its end, standard error
    // gathered meanwhile.
    std::string ReadOutput();

    // What the child wrote on its report descriptor up to a newline, within
    // `timeoutMs`; empty when nothing came.
    std::string ReadReport(int timeoutMs = 10000);

    // Types `text` on the terminal.
    void Type(std::string_view text);
    void Signal(int sig);
    // The child's process id (its /proc entry, say).
    int pid() const { return pid_; }

    // Waits for the end; true with its wait status when it ended in time.
    bool WaitExit(int* status, int timeoutMs = 10000);
    // The exit code once it has ended within `timeoutMs`; none otherwise
    // (also when a signal ended it).
    std::optional<int> ExitCode(int timeoutMs = 10000);

private:
    bool ReadStderr(int timeoutMs);

    int pid_ = -1;
    OwnedFd exit_;
    OwnedFd stderrPipe_;
    OwnedFd terminal_;
    OwnedFd report_;
    OwnedFd output_;
    bool reaped_ = false;
    std::string stderr_;
    std::size_t consumed_ = 0;
};

// The result of a program run to its end (curl as the browser, for instance).
struct RunResult {
    int exitCode = -1;  // -1 when it could not start or did not exit normally
    std::string output;
};

// Starts argv[0] with the given arguments, without a shell, and waits for it
// to end, collecting its standard output.
RunResult RunProgram(const std::vector<std::string>& argv);

}  // namespace testsupport
