// The low-memory watch starts where the kernel offers PSI and always stops
// cleanly, so the shell can start and end it with its window.
#include "platform/pressure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "testsupport/support.h"

namespace {

TEST(MemoryPressureWatch, WithoutPsiNothingStarts) {
    platform::MemoryPressureWatch watch;
    EXPECT_FALSE(watch.Start([] {}, "/nonexistent/pressure/memory"));
    EXPECT_FALSE(watch.running());
    watch.Stop();
}

TEST(MemoryPressureWatch, StartsWhereTheKernelAllowsAndStops) {
    // Whether this kernel takes a trigger from this user decides what
    // Start must report.
    int fd = ::open("/proc/pressure/memory", O_RDWR | O_NONBLOCK);
    bool offered = fd >= 0 && ::write(fd, "some 200000 2000000", 20) > 0;
    if (fd >= 0) ::close(fd);

    std::atomic<int> notices{0};
    platform::MemoryPressureWatch watch;
    EXPECT_EQ(watch.Start([&] { ++notices; }), offered);
    EXPECT_EQ(watch.running(), offered);
    watch.Stop();
    EXPECT_FALSE(watch.running());
    // A second start after a stop works the same way.
    EXPECT_EQ(watch.Start([&] { ++notices; }), offered);
}

// A firing trigger reaches the notice, on the watch's own thread, and none
// comes once Stop has returned. Urgent TCP data stands in for the kernel's
// trigger: both are POLLPRI.
TEST(MemoryPressureWatch, EachFiringOfTheTriggerIsANotice) {
    testsupport::TcpPair pair = testsupport::MakeTcpPair();
    std::atomic<int> notices{0};
    std::atomic<bool> onWatchThread{true};
    const std::thread::id self = std::this_thread::get_id();
    platform::MemoryPressureWatch watch;
    ASSERT_TRUE(watch.StartOn(platform::Fd(::dup(pair.server.get())), [&] {
        if (std::this_thread::get_id() == self) onWatchThread = false;
        ++notices;
    }));
    ASSERT_EQ(::send(pair.client.get(), "!", 1, MSG_OOB), 1);
    for (int i = 0; i < 500 && notices.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watch.Stop();
    EXPECT_GT(notices.load(), 0);
    EXPECT_TRUE(onWatchThread.load());
    const int atStop = notices.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(notices.load(), atStop) << "a notice after Stop";
}

}  // namespace
