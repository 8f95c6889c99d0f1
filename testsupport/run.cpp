/*
 * Starts a child with its standard output tied to a pipe, gathers the output until the pipe ends,
 * then reaps the child for its exit code.
 */
#include "testsupport/run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

extern char** environ;

namespace testsupport {

RunResult RunProgram(const std::vector<std::string>& argv) {
    RunResult result;
    int out[2];
    // Close-on-exec drops both original ends in the child, so only its duplicate on standard
    // output survives.
    if (::pipe2(out, O_CLOEXEC) != 0) return result;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc == 0) {
        char buf[4096];
        long n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<std::size_t>(n));
        // The wait follows the reading: a child with more output than the pipe holds would
        // otherwise block for ever.
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    ::close(out[0]);
    return result;
}

}  // namespace testsupport
