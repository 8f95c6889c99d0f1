// Files read the way the local file server reads them: regular files only,
// opened for reading while others may go on reading and writing them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Owns one descriptor of a regular file opened for reading.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
    File& operator=(File&& other) noexcept;
    ~File() { Close(); }

    // Opens an existing file for reading. Anything that is not a regular
    // file (a directory, a pipe, a device) does not open: a pipe would block
    // the reader forever and a device can be endless.
    static File OpenForReading(std::u16string_view path);

    bool isOpen() const { return fd_ >= 0; }

    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads up to into.size() bytes. Returns the count, 0 at the end of the
    // file, -1 when the read failed.
    long Read(std::span<unsigned char> into);

    void Close();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace platform
