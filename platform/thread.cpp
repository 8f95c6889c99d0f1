#include "platform/thread.h"

#include <system_error>
#include <thread>

namespace platform {

bool StartDetached(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void YieldNow() { std::this_thread::yield(); }

void Pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace platform
