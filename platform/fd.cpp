#include "platform/fd.h"

#include <unistd.h>

namespace platform {

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace platform
