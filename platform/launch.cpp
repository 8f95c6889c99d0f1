#include "platform/launch.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fd.h"
#include "platform/thread.h"

extern char** environ;

namespace platform {

namespace {

// posix_spawn's attribute and file-action records, freed on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&attr_);
        posix_spawn_file_actions_init(&actions_);
        // Ruv blocks its end signals in every thread; a child must not
        // inherit that, nor be hit by a Ctrl-C meant for Ruv.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t reset;
        sigemptyset(&reset);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&reset, s);
        posix_spawnattr_setsigdefault(&attr_, &reset);
        posix_spawnattr_setpgroup(&attr_, 0);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        // The terminal, when there is one, belongs to Ruv's exit question.
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }

    int Spawn(const std::string& file, const std::vector<std::string>& args) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(file.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawnp(&pid, file.c_str(), &actions_, &attr_, argv.data(), environ) != 0) return -1;
        return pid;
    }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

void Reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int Launch(const std::string& file, const std::vector<std::string>& args) {
    if (file.empty()) return -1;
    SpawnSetup setup;
    int pid = setup.Spawn(file, args);
    if (pid < 0) return -1;
    // One small waiter per launch keeps the exit status of other children
    // (RunAndRead's) for their own waiters.
    if (!StartDetached([pid] { Reap(pid); })) {
        // Without a thread the child is reaped now if it is already gone;
        // otherwise it stays until Ruv ends.
        ::waitpid(pid, nullptr, WNOHANG);
    }
    return pid;
}

RunResult RunAndRead(const std::string& file, const std::vector<std::string>& args,
                     std::chrono::milliseconds patience, std::size_t maxOutput) {
    RunResult result;
    int ends[2];
    if (file.empty() || ::pipe2(ends, O_CLOEXEC) != 0) return result;
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    SpawnSetup setup;
    posix_spawn_file_actions_adddup2(setup.actions(), writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0);
    int pid = setup.Spawn(file, args);
    writeEnd.reset();
    if (pid < 0) return result;
    result.started = true;

    auto deadline = std::chrono::steady_clock::now() + patience;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{readEnd.get(), POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        long got = ::read(readEnd.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of output: the program is ending
        std::size_t room = maxOutput - result.output.size();
        result.output.append(buf, static_cast<std::size_t>(got) < room ? static_cast<std::size_t>(got) : room);
    }
    // Its exit status, within what is left of the patience.
    Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        int status = 0;
        pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w < 0 && errno == EINTR) continue;
        if (w == pid) {
            result.exited = WIFEXITED(status);
            result.status = result.exited ? WEXITSTATUS(status) : -1;
            return result;
        }
        if (w < 0) return result;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || exitFd.get() < 0) break;
        pollfd p{exitFd.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) == 0) break;
    }
    // Too slow: it is not waited for any longer.
    ::kill(pid, SIGKILL);
    Reap(pid);
    return result;
}

}  // namespace platform
