#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cstdio>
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

__attribute__((noinline)) void FillStack(unsigned char* from, std::size_t n) {
    volatile unsigned char* p = from;
    for (std::size_t i = 0; i < n; ++i) p[i] = 0xA5;
}
__attribute__((no_sanitize_address)) void* RunWork(void* work) {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    void* base = nullptr; std::size_t sz = 0;
    pthread_attr_getstack(&a, &base, &sz);
    pthread_attr_destroy(&a);
    unsigned char here = 0;
    auto* low = static_cast<unsigned char*>(base);
    std::size_t fill = static_cast<std::size_t>(&here - low) - 8192;
    FillStack(low, fill);
    {
        std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(work));
        (*owned)();
    }
    std::size_t i = 0;
    while (i < fill && low[i] == 0xA5) ++i;
    std::size_t used = sz - i;
    static std::atomic<std::size_t> most{0};
    std::size_t m = most.load();
    while (used > m && !most.compare_exchange_weak(m, used)) {}
    if (used > m) {
        if (FILE* f = std::fopen("/tmp/listen-stack.txt", "a")) { std::fprintf(f, "%zu of %zu\n", used, sz); std::fclose(f); }
    }
    return nullptr;
}
}  // namespace

bool StartDetached(std::function<void()> work, std::size_t stackBytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = stackBytes * kSanitizerStackFactor;
    size = (size + page - 1) / page * page;
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    bool started = false;
    if (::pthread_attr_setstacksize(&attr, size) == 0 &&
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0) {
        auto owned = std::make_unique<std::function<void()>>(std::move(work));
        pthread_t thread;
        if (::pthread_create(&thread, &attr, RunWork, owned.get()) == 0) {
            owned.release();
            started = true;
        }
    }
    ::pthread_attr_destroy(&attr);
    return started;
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
