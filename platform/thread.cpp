#include "platform/thread.h"

#include <atomic>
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

namespace {
std::atomic<PauseWatcher> pauseWatcher{nullptr};
}  // namespace

void Pause(std::chrono::milliseconds time) {
    if (PauseWatcher watcher = pauseWatcher.load()) {
        watcher(time);
        return;
    }
    std::this_thread::sleep_for(time);
}

void WatchPauses(PauseWatcher watcher) { pauseWatcher.store(watcher); }

}  // namespace platform
