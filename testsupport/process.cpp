/*
 * Starts a program with fork and execve and lets a test talk to it through pipes, an optional
 * pseudo-terminal and signals. The constructor prepares the environment, arguments and
 * descriptors, and the parent then keeps only its own ends. Standard error gathers in one buffer
 * that the waiting, draining and output-reading methods all extend, while a separate position
 * marks how far earlier waits have matched. The end of the program is collected once, either by a
 * wait or by the destructor, which kills whatever still runs.
 */
#include "testsupport/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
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

namespace {

// Starts from the test's own environment, then removes, then sets, so a name in both lists ends up
// set. The map keeps one entry for each name.
std::vector<std::string> Environment(const ProcessSetup& setup) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    for (const auto& name : setup.unsetEnv) env.erase(name);
    for (const auto& [name, value] : setup.setEnv) env[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    return entries;
}

// The program as execve needs it: a bare name is found in the test's PATH.
std::string Resolve(const std::string& path) {
    if (path.find('/') != std::string::npos) return path;
    const char* dirs = std::getenv("PATH");
    std::string_view rest = dirs != nullptr ? dirs : "/usr/bin:/bin";
    while (!rest.empty()) {
        // Directories are tried in order, and an empty one means the current directory: with PATH
        // "/a::/b", the name "x" is tried as /a/x, ./x and /b/x.
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + path;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return path;
}

// The pointers lead into the strings of `words`, which must stay alive and unchanged while the
// result is used. The closing null is what execve needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& w : words) out.push_back(w.data());
    out.push_back(nullptr);
    return out;
}

struct Pipe {
    OwnedFd read;
    OwnedFd write;
};

// Close-on-exec keeps these ends out of started programs; the copies that dup2 makes in the child
// lack the flag and so survive execve.
Pipe MakePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    return {OwnedFd(fds[0]), OwnedFd(fds[1])};
}

// Appends what `fd` has to `text`; false at its end or on failure.
bool AppendSome(int fd, std::string& text) {
    char buf[4096];
    long n;
    do {
        n = ::read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    text.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
}

void OwnedFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Process::Process(const ProcessSetup& setup) {
    // Everything that allocates memory is built before the fork, since the child may not safely
    // allocate when the test has other threads.
    std::vector<std::string> env = Environment(setup);
    std::vector<char*> envp = Pointers(env);
    const std::string path = Resolve(setup.path);
    std::vector<std::string> words = {path};
    words.insert(words.end(), setup.args.begin(), setup.args.end());
    std::vector<char*> argv = Pointers(words);

    Pipe report;
    if (setup.reportFd >= 0) report = MakePipe();
    Pipe output;
    if (setup.collectOutput) output = MakePipe();
    Pipe err = MakePipe();
    std::string slaveName;
    if (setup.terminal) {
        terminal_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (terminal_.get() < 0 || ::grantpt(terminal_.get()) != 0 || ::unlockpt(terminal_.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slaveName = ::ptsname(terminal_.get());
    }
    // The test's own blocked signals must not be inherited.
    sigset_t none;
    sigemptyset(&none);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setsid();
        // The terminal is opened after setsid, because only a session leader without a controlling
        // terminal can take it as its own with TIOCSCTTY.
        int in = setup.terminal ? ::open(slaveName.c_str(), O_RDWR) : ::open("/dev/null", O_RDONLY);
        if (in < 0) ::_exit(127);
        if (setup.terminal) ::ioctl(in, TIOCSCTTY, 0);
        ::dup2(in, 0);
        ::dup2(setup.collectOutput ? output.write.get() : ::open("/dev/null", O_WRONLY), 1);
        ::dup2(err.write.get(), 2);
        if (setup.reportFd >= 0) {
            // If the pipe already has the wanted number, dup2 would do nothing and leave
            // close-on-exec set, so the flag is cleared directly.
            if (report.write.get() == setup.reportFd) ::fcntl(report.write.get(), F_SETFD, 0);
            else ::dup2(report.write.get(), setup.reportFd);
        }
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Only the read ends are kept. The parent's write ends close when the constructor returns, so
    // end of file arrives once the child side has closed its own.
    stderrPipe_ = std::move(err.read);
    report_ = std::move(report.read);
    output_ = std::move(output.read);
    // A pidfd becomes readable when the process ends, which lets WaitExit poll for the end with a
    // timeout.
    exit_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

Process::~Process() {
    // Once reaped, the pid may belong to another process, so it must not be signalled again.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool Process::ReadStderr(int timeoutMs) {
    return Readable(stderrPipe_.get(), timeoutMs) && AppendSome(stderrPipe_.get(), stderr_);
}

bool Process::WaitForStderr(std::string_view text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With "ready\nready\n" in the buffer, a first wait for "ready" matches at 0 and sets the
        // position to 5; a second matches at 6 and sets it to 11. A failed wait leaves the
        // position alone, so the text can still be found later.
        auto at = stderr_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        // Each read gets only the time left, so steady output without the text cannot extend the
        // wait past the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadStderr(static_cast<int>(left.count()))) return false;
    }
}

void Process::DrainStderr() {
    while (ReadStderr(0)) {
    }
}

std::string Process::ReadOutput() {
    std::string out;
    int errFd = stderrPipe_.get();
    while (output_.get() >= 0) {
        // Standard error is read meanwhile, so a talkative program never
        // blocks on a full pipe.
        pollfd p[2] = {{output_.get(), POLLIN, 0}, {errFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // poll ignores a negative descriptor, so a closed standard error no longer wakes the loop
        // while output continues.
        if (p[1].revents != 0 && !AppendSome(errFd, stderr_)) errFd = -1;
        // Closing the pipe at its end stops the loop, and a later call returns an empty string.
        if (p[0].revents != 0 && !AppendSome(output_.get(), out)) output_.reset();
    }
    return out;
}

std::string Process::ReadReport(int timeoutMs) {
    std::string report;
    while (report.find('\n') == std::string::npos) {
        if (!Readable(report_.get(), timeoutMs) || !AppendSome(report_.get(), report)) return {};
    }
    return report.substr(0, report.find('\n'));
}

void Process::Type(std::string_view text) {
    while (terminal_.get() >= 0 && !text.empty()) {
        long n = ::write(terminal_.get(), text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Process::Signal(int sig) {
    if (!reaped_) ::kill(pid_, sig);
}

bool Process::WaitExit(int* status, int timeoutMs) {
    // The status is handed out once. After a successful wait, further calls to this or to ExitCode
    // report nothing, even if the first status was a death by signal.
    if (reaped_) return false;
    // On a timeout the program is neither killed nor reaped, so the caller can wait again.
    if (exit_.get() >= 0 && !Readable(exit_.get(), timeoutMs)) return false;
    int st = 0;
    if (::waitpid(pid_, &st, 0) != pid_) return false;
    reaped_ = true;
    *status = st;
    return true;
}

std::optional<int> Process::ExitCode(int timeoutMs) {
    int status = 0;
    if (!WaitExit(&status, timeoutMs) || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

RunResult RunProgram(const std::vector<std::string>& argv) {
    RunResult result;
    if (argv.empty()) return result;
    ProcessSetup setup;
    setup.path = argv[0];
    setup.args.assign(argv.begin() + 1, argv.end());
    setup.collectOutput = true;
    try {
        Process program(setup);
        result.output = program.ReadOutput();
        // The timeout of -1 makes poll wait without limit.
        result.exitCode = program.ExitCode(-1).value_or(-1);
    } catch (const std::runtime_error&) {
    }
    return result;
}

}  // namespace testsupport
