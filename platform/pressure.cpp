#include "platform/pressure.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {
// Tasks stalled on memory for 200 ms within a 2 s window. A window of a
// whole multiple of 2 s is what the kernel lets an unprivileged user set.
constexpr char kTrigger[] = "some 200000 2000000";
}  // namespace

bool MemoryPressureWatch::Start(std::function<void()> notify, const std::string& file) {
    if (running()) return true;
    int fd = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // The trigger includes its terminator, as the kernel's interface asks.
    if (::write(fd, kTrigger, sizeof kTrigger) < 0) {
        ::close(fd);
        return false;
    }
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        return false;
    }
    pressureFd_ = fd;
    wakeFd_ = wake;
    notify_ = std::move(notify);
    try {
        thread_ = std::thread(&MemoryPressureWatch::Watch, this);
    } catch (const std::system_error&) {
        ::close(pressureFd_);
        ::close(wakeFd_);
        pressureFd_ = wakeFd_ = -1;
        return false;
    }
    return true;
}

void MemoryPressureWatch::Stop() {
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(pressureFd_);
    ::close(wakeFd_);
    pressureFd_ = wakeFd_ = -1;
    notify_ = nullptr;
}

void MemoryPressureWatch::Watch() {
    for (;;) {
        pollfd p[2] = {{pressureFd_, POLLPRI, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (p[1].revents & POLLIN) != 0) return;
        if ((p[0].revents & (POLLERR | POLLNVAL)) != 0) return;  // the trigger went away
        if ((p[0].revents & POLLPRI) != 0) notify_();
    }
}

}  // namespace platform
