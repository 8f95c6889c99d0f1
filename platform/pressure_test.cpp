// The low-memory watch starts where the kernel offers PSI and always stops
// cleanly, so the shell can start and end it with its window.
#include "platform/pressure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(MemoryPressureWatch, WithoutPsiNothingStarts) {
    platform::MemoryPressureWatch watch;
    EXPECT_FALSE(watch.Start([] {}, "/nonexistent/pressure/memory"));
    EXPECT_FALSE(watch.running());
    watch.Stop();
}

TEST(MemoryPressureWatch, StartsWhereTheKernelTakesATriggerAndStops) {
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

}  // namespace
