// Low memory, as the kernel's pressure stall information reports it.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/fd.h"

namespace platform {

// Watches /proc/pressure/memory with a PSI trigger and calls `notify` on
// its own thread each time the trigger fires (at most once per window).
class MemoryPressureWatch {
public:
    MemoryPressureWatch() = default;
    ~MemoryPressureWatch() { Stop(); }
    MemoryPressureWatch(const MemoryPressureWatch&) = delete;
    MemoryPressureWatch& operator=(const MemoryPressureWatch&) = delete;

    // False when the kernel offers no PSI (or no trigger for this user):
    // then no notice ever comes.
    bool Start(std::function<void()> notify, const std::string& file = "/proc/pressure/memory");

    // Watches `trigger`, an open descriptor that reports each firing as
    // urgent input (POLLPRI), as a PSI trigger does. Start passes the PSI
    // file; a test can pass any such descriptor. False when it cannot start.
    bool StartOn(Fd trigger, std::function<void()> notify);

    // Ends the watch; no call of `notify` runs after it returns.
    void Stop();

    bool running() const { return thread_.joinable(); }

private:
    void Run();

    Fd trigger_;
    Fd wake_;
    std::function<void()> notify_;
    std::thread thread_;
};

}  // namespace platform
