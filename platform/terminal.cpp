/*
 * Blocks in poll on a set of descriptors, then reads from one that reported activity; an eventfd
 * placed in the same set lets another thread end the wait. The eventfd stays readable until Clear
 * reads its counter, so a loop that skips Clear wakes again at once. Calls interrupted by a signal
 * are repeated.
 */
#include "platform/terminal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

std::optional<std::vector<bool>> WaitForInput(std::span<const int> fds) {
    std::vector<pollfd> watched;
    watched.reserve(fds.size());
    for (int fd : fds) watched.push_back(pollfd{fd, POLLIN, 0});
    int n;
    do {
        n = ::poll(watched.data(), watched.size(), -1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    std::vector<bool> ready;
    ready.reserve(watched.size());
    // A hangup or error sets revents even without POLLIN, so the read that follows discovers it.
    for (const pollfd& p : watched) ready.push_back(p.fd >= 0 && p.revents != 0);
    return ready;
}

std::optional<std::string> ReadSome(int fd, std::size_t most) {
    std::string text(most, '\0');
    long got;
    do {
        got = ::read(fd, text.data(), text.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(got));
    return text;
}

// Non-blocking, so Clear returns at once when nothing was rung.
Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
    if (fd_ >= 0) ::close(fd_);
}

void Wakeup::Ring() {
    std::uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Wakeup::Clear() {
    std::uint64_t count;
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace platform
