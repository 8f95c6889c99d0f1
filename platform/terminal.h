// What the console front end needs of the terminal and of its own loop:
// waiting on several inputs at once, reading what a user typed, and a
// wake-up that another thread can ring to hand the loop an event.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// Waits, without a time limit, until at least one of `fds` has input, has
// reached its end or has failed (a negative entry is never ready). An
// interrupted wait is taken up again. For each entry whether it is ready;
// none when the wait itself cannot be made.
std::optional<std::vector<bool>> WaitForInput(std::span<const int> fds);

// One read of at most `most` bytes of what `fd` has. Empty at the end of the
// input (a terminal hung up, a file at its end); none when the read fails.
std::optional<std::string> ReadSome(int fd, std::size_t most = 256);

// An event counter that wakes a loop waiting on fd(); Ring is safe from any
// thread.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // Readable while rung and not yet cleared; -1 when none could be made.
    int fd() const { return fd_; }
    void Ring();
    // Takes every ring so far, so the next wait sleeps until the next one.
    void Clear();

private:
    int fd_ = -1;
};

}  // namespace platform
