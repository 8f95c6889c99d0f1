#include "platform/thread.h"

#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <memory>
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

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kSanitizerStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kSanitizerStackFactor = 4;
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif

void* RunWork(void* work) {
    std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
    (*owned)();
    return nullptr;
}
}  // namespace

bool StartDetached(std::function<void()> work, std::size_t stackBytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = stackBytes * kSanitizerStackFactor;
    // With 4096-byte pages, 10000 bytes become 12288.
    size = (size + page - 1) / page * page;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    bool started = false;
    // The system refuses a stack below its minimum, which ends here as false.
    if (::pthread_attr_setstacksize(&attr, size) == 0 &&
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0) {
        auto owned = std::make_unique<std::function<void()>>(std::move(work));
        pthread_t thread;
        if (::pthread_create(&thread, &attr, RunWork, owned.get()) == 0) {
            // The new thread owns the function now and RunWork deletes it; had creation failed,
            // `owned` would free it here.
            owned.release();
            started = true;
        }
    }
    ::pthread_attr_destroy(&attr);
    return started;
}

void LimitAllocatorArenas() {
    // Connection threads mostly wait on their sockets: a few arenas are
    // seldom contended, while thousands of threads would otherwise spread
    // over eight per core.
    constexpr int kArenas = 4;
    ::mallopt(M_ARENA_MAX, kArenas);
}

void YieldNow() { std::this_thread::yield(); }

namespace {
std::atomic<PauseWatcher> pauseWatcher{nullptr};
}  // namespace

void Pause(std::chrono::milliseconds time) {
    // One load serves both the test and the call, so a watcher removed in between cannot leave a
    // null pointer to call.
    if (PauseWatcher watcher = pauseWatcher.load()) {
        watcher(time);
        return;
    }
    std::this_thread::sleep_for(time);
}

void WatchPauses(PauseWatcher watcher) { pauseWatcher.store(watcher); }

}  // namespace platform
