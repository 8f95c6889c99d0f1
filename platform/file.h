// Files as Ruv reads and writes them: regular files opened for reading
// while others may go on reading and writing them, small text files read
// whole, and private files created anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace platform {

// Owns one descriptor of a regular file opened for reading.
class File {
public:
    File() = default;
    File(File&&) noexcept = default;
    File& operator=(File&&) noexcept = default;

    // Opens an existing file for reading. Anything that is not a regular
    // file (a directory, a pipe, a device) does not open: a pipe would block
    // the reader forever and a device can be endless.
    static File OpenForReading(std::u16string_view path);

    bool isOpen() const { return fd_.valid(); }

    // The size the file had when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads up to into.size() bytes. Returns the count, 0 at the end of the
    // file, none when the read failed.
    std::optional<std::size_t> Read(std::span<unsigned char> into);

    void Close() { fd_.reset(); }

private:
    Fd fd_;
    std::uint64_t size_ = 0;
};

// The whole content of the file at `path`, or none when it cannot be opened
// or read, or holds more than `limit` bytes.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::size_t limit = std::numeric_limits<std::size_t>::max());

// Creates `path` anew (an old file is truncated), readable and writable by
// its owner only, for writing. Not valid when that fails.
Fd CreatePrivateFile(const std::string& path);

// Opens `path` for appending, created readable and writable by its owner
// only when missing. Not valid when that fails.
Fd OpenForAppending(const std::string& path);

// True while `path` names the very file `fd` has open (false once it was
// renamed or removed, as a log rotation does).
bool IsFileAt(int fd, const std::string& path);

// `bytes` in one write call, so that lines appended by several threads (or
// programs) never interleave. True when the call took them all.
bool WriteOnce(int fd, std::string_view bytes);

// Writes all of `bytes`, going on after interrupted and partial writes.
// Returns the count taken by the last write call (the whole size when one
// call took everything, 0 for no bytes), or none when a write failed or
// took nothing: the debug log reports exactly that count.
std::optional<std::size_t> WriteAll(int fd, std::string_view bytes);

// Puts `bytes` at `path` so that a reader sees either the old file or the
// whole new one, never a part, even across a crash: a private temporary file
// in the same directory, synced, then renamed over `path`. True on success;
// on failure `path` is as it was and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace platform
