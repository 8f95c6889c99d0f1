/*
 * Puts a generated shell script first on PATH and reads its reports back through a FIFO. Each run
 * prints the stored output, then writes its arguments, each ended by a NUL byte, and an end mark.
 * NextArguments gathers those bytes in pending_ and cuts one report off the front per call, so
 * reports are handed out in the order they came. The destructor puts the old PATH back.
 */
#include "testsupport/fake_program.h"

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr char kEnd[] = "--end-of-arguments--";

// Inside single quotes the shell takes everything but the quote literally. Each quote therefore
// closes the string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}
}  // namespace

FakeProgram::FakeProgram(const std::string& name, const std::string& output, int exitStatus) {
    const std::string fifo = dir_.path() + "/reports";
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write: the FIFO never reports end of stream between runs.
    reports_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (reports_ < 0) throw std::runtime_error("fifo open failed");
    WriteFile(dir_.path() + "/output", output);
    const std::string script = dir_.path() + "/" + name;
    // The report comes last: once the test has it, the script touches
    // none of its files again.
    WriteFile(script, "#!/bin/sh\n"
                      "cat " + ShellQuoted(dir_.path() + "/output") + "\n"
                      "{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; printf '%s\\0' " + std::string(kEnd) + "; } > " +
                          ShellQuoted(fifo) + "\n"
                      "exit " + std::to_string(exitStatus) + "\n");
    ::chmod(script.c_str(), 0700);
    const char* path = std::getenv("PATH");
    oldPath_ = path != nullptr ? path : "/usr/bin:/bin";
    ::setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
}

FakeProgram::~FakeProgram() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    if (reports_ >= 0) ::close(reports_);
}

std::optional<std::vector<std::string>> FakeProgram::NextArguments(int timeoutMs) {
    for (;;) {
        // A complete report: NUL-separated arguments up to the end mark.
        std::vector<std::string> args;
        std::size_t start = 0;
        for (std::size_t nul; (nul = pending_.find('\0', start)) != std::string::npos; start = nul + 1) {
            std::string arg = pending_.substr(start, nul - start);
            if (arg == kEnd) {
                // Bytes after the mark belong to later runs and stay for the next call.
                pending_.erase(0, nul + 1);
                return args;
            }
            args.push_back(arg);
        }
        // Without a full report the search starts over once more bytes arrive. On a timeout
        // pending_ keeps the partial report for a later call.
        pollfd p{reports_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        char buf[4096];
        long n = ::read(reports_, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace testsupport
