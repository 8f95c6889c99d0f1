// A program a test starts and talks to (ruv, Xvfb, a tray host): its own
// session, standard input from /dev/null or from a pseudo-terminal that
// becomes its controlling terminal, standard error to a pipe the test reads
// as it comes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessSetup {
    std::string path;                                         // the program
    std::vector<std::pair<std::string, std::string>> setEnv;  // added to the test's environment
    std::vector<std::string> unsetEnv;                        // removed from it
    bool terminal = false;                                    // stdin from a pseudo-terminal
    std::vector<std::string> args;                            // after the program's name
    int reportFd = -1;  // a descriptor of the child that writes to a pipe ReadReport reads
};

class Process {
public:
    explicit Process(const ProcessSetup& setup);
    ~Process();  // a program still running is killed
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Reads standard error until it holds `text` after what earlier waits
    // consumed, or `timeoutMs` pass; true when it appeared.
    bool WaitForStderr(std::string_view text, int timeoutMs = 10000);
    // Everything read from standard error so far.
    const std::string& stderrText() const { return stderr_; }

    // What the child wrote on its report descriptor up to a newline, within
    // `timeoutMs`; empty when nothing came.
    std::string ReadReport(int timeoutMs = 10000);

    // Types `text` on the terminal.
    void Type(std::string_view text);
    void Signal(int sig);

    // Waits for the end; true with its exit status when it ended in time.
    bool WaitExit(int* status, int timeoutMs = 10000);
    // Reads what is left on standard error once it has ended.
    void DrainStderr();

private:
    int pid_ = -1;
    int exitFd_ = -1;
    int stderrFd_ = -1;
    int terminalFd_ = -1;
    int reportFd_ = -1;
    bool reaped_ = false;
    std::string stderr_;
    std::size_t consumed_ = 0;
};

}  // namespace testsupport
