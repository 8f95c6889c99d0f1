#include "testsupport/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

Process::Process(const ProcessSetup& setup) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& name : setup.unsetEnv) env.erase(name);
    for (const auto& [name, value] : setup.setEnv) env[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {setup.path};
    words.insert(words.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string& path = setup.path;

    int reportPipe[2] = {-1, -1};
    if (setup.reportFd >= 0 && ::pipe2(reportPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string slaveName;
    if (setup.terminal) {
        terminalFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalFd_ < 0 || ::grantpt(terminalFd_) != 0 || ::unlockpt(terminalFd_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slaveName = ::ptsname(terminalFd_);
    }

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        ::setsid();
        int in = setup.terminal ? ::open(slaveName.c_str(), O_RDWR) : ::open("/dev/null", O_RDONLY);
        if (in < 0) ::_exit(127);
        if (setup.terminal) ::ioctl(in, TIOCSCTTY, 0);
        ::dup2(in, 0);
        int out = ::open("/dev/null", O_WRONLY);
        ::dup2(out, 1);
        ::dup2(errPipe[1], 2);
        if (setup.reportFd >= 0) {
            if (reportPipe[1] == setup.reportFd) ::fcntl(reportPipe[1], F_SETFD, 0);
            else ::dup2(reportPipe[1], setup.reportFd);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    stderrFd_ = errPipe[0];
    if (setup.reportFd >= 0) {
        ::close(reportPipe[1]);
        reportFd_ = reportPipe[0];
    }
    exitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Process::~Process() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {exitFd_, stderrFd_, terminalFd_, reportFd_})
        if (fd >= 0) ::close(fd);
}

bool Process::WaitForStderr(std::string_view text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto at = stderr_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{stderrFd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[4096];
        long n = ::read(stderrFd_, buf, sizeof buf);
        if (n <= 0) return false;
        stderr_.append(buf, static_cast<std::size_t>(n));
    }
}

void Process::DrainStderr() {
    char buf[4096];
    for (;;) {
        pollfd p{stderrFd_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) break;
        long n = ::read(stderrFd_, buf, sizeof buf);
        if (n <= 0) break;
        stderr_.append(buf, static_cast<std::size_t>(n));
    }
}

std::string Process::ReadReport(int timeoutMs) {
    std::string report;
    while (report.find('\n') == std::string::npos) {
        pollfd p{reportFd_, POLLIN, 0};
        if (reportFd_ < 0 || ::poll(&p, 1, timeoutMs) <= 0) return {};
        char buf[64];
        long n = ::read(reportFd_, buf, sizeof buf);
        if (n <= 0) return {};
        report.append(buf, static_cast<std::size_t>(n));
    }
    return report.substr(0, report.find('\n'));
}

void Process::Type(std::string_view text) {
    if (terminalFd_ < 0) return;
    while (!text.empty()) {
        long n = ::write(terminalFd_, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Process::Signal(int sig) {
    if (!reaped_) ::kill(pid_, sig);
}

bool Process::WaitExit(int* status, int timeoutMs) {
    if (reaped_) return false;
    pollfd p{exitFd_, POLLIN, 0};
    if (exitFd_ >= 0 && ::poll(&p, 1, timeoutMs) <= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, 0) != pid_) return false;
    reaped_ = true;
    *status = st;
    return true;
}

}  // namespace testsupport
