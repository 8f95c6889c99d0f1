#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace platform {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

File File::OpenForReading(std::u16string_view path) {
    File file;
    std::string host = Utf16ToUtf8(path);
    // Look before opening: opening a device can act on it, and opening a
    // pipe waits for a writer.
    struct stat st{};
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return file;
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return file;
    // The name may have been pointed elsewhere between the look and the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return file;
    }
    file.fd_ = fd;
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

long File::Read(std::span<unsigned char> into) {
    if (fd_ < 0) return -1;
    for (;;) {
        ssize_t n = ::read(fd_, into.data(), into.size());
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
