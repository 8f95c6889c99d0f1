#include "platform/pressure.h"

#include <cerrno>
#include <cstdint>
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
    Fd trigger(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!trigger.valid()) return false;
    // The trigger includes its terminator, as the kernel's interface asks.
    if (::write(trigger.get(), kTrigger, sizeof kTrigger) < 0) return false;
    return StartOn(std::move(trigger), std::move(notify));
}

bool MemoryPressureWatch::StartOn(Fd trigger, std::function<void()> notify) {
    if (running()) return true;
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!trigger.valid() || !wake.valid()) return false;
    trigger_ = std::move(trigger);
    wake_ = std::move(wake);
    notify_ = std::move(notify);
    try {
        thread_ = std::thread(&MemoryPressureWatch::Run, this);
    } catch (const std::system_error&) {
        trigger_.reset();
        wake_.reset();
        return false;
    }
    return true;
}

void MemoryPressureWatch::Stop() {
    if (!thread_.joinable()) return;
    std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
    trigger_.reset();
    wake_.reset();
    notify_ = nullptr;
}

void MemoryPressureWatch::Run() {
    for (;;) {
        pollfd p[2] = {{trigger_.get(), POLLPRI, 0}, {wake_.get(), POLLIN, 0}};
        int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (p[1].revents & POLLIN) != 0) return;
        if ((p[0].revents & (POLLERR | POLLNVAL)) != 0) return;  // the trigger went away
        if ((p[0].revents & POLLPRI) != 0) notify_();
    }
}

}  // namespace platform
