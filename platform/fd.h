// Owned file descriptors: closed when their owner goes, on every path.
#pragma once

#include <utility>

namespace platform {

// Owns one descriptor and ends it with `End` (a plain close for Fd, a
// graceful close for a Socket).
template <void (*End)(int)>
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~OwnedDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without ending it.
    int release() { return std::exchange(fd_, -1); }
    // Ends the held descriptor (if any) and takes `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0) End(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// close(2), its result ignored: nothing is left to do about a failed close.
void CloseDescriptor(int fd);

using Fd = OwnedDescriptor<CloseDescriptor>;

}  // namespace platform
