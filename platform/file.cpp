#include "platform/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace platform {

File File::OpenForReading(std::u16string_view path) {
    File file;
    std::string host = Utf16ToUtf8(path);
    // Look before opening: opening a device can act on it, and opening a
    // pipe waits for a writer.
    struct stat st{};
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return file;
    Fd fd(::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return file;
    // The name may have been pointed elsewhere between the look and the open.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return file;
    file.fd_ = std::move(fd);
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

std::optional<std::size_t> File::Read(std::span<unsigned char> into) {
    if (!fd_.valid()) return std::nullopt;
    for (;;) {
        ssize_t n = ::read(fd_.get(), into.data(), into.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t limit) {
    // Non-blocking, so a pipe put where a file belongs cannot hang the reader.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buf, static_cast<std::size_t>(n));
        if (text.size() > limit) return std::nullopt;
    }
}

Fd CreatePrivateFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    // An old file keeps its mode through O_TRUNC; make it private again.
    if (fd.valid()) ::fchmod(fd.get(), 0600);
    return fd;
}

Fd OpenForAppending(const std::string& path) {
    return Fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
}

bool IsFileAt(int fd, const std::string& path) {
    struct stat open{}, named{};
    if (::fstat(fd, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool WriteOnce(int fd, std::string_view bytes) {
    for (;;) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        return n >= 0 && static_cast<std::size_t>(n) == bytes.size();
    }
}

std::optional<std::size_t> WriteAll(int fd, std::string_view bytes) {
    std::size_t last = 0;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        last = static_cast<std::size_t>(n);
        bytes.remove_prefix(last);
    }
    return last;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    // mkostemp makes the name unique and the file 0600, so two writers
    // never share a temporary file and nobody else can read it meanwhile.
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    bool ok = WriteAll(fd.get(), bytes).has_value() && ::fsync(fd.get()) == 0;
    fd.reset();
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) {
        // The rename itself lasts only once the directory is synced.
        std::string::size_type slash = path.rfind('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dirFd.valid()) ::fsync(dirFd.get());
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

}  // namespace platform
