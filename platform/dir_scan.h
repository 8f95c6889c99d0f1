// Directory scans: the entries of one directory in the order the file
// system keeps them, without "." and "..".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// What a scan tells about one entry. A symbolic link is described by what
// it points to (a link to a directory is a directory), or by itself when it
// points nowhere.
struct DirEntry {
    bool isDirectory = false;
    std::int64_t lastWriteTime = 0;  // seconds since 1970-01-01 00:00 UTC
    std::uint64_t size = 0;          // bytes
    std::u16string name;             // the entry's own name, no directory
};

// Owns one open directory.
class DirScan {
public:
    // Opens `dir` (a path, with or without a trailing "/").
    explicit DirScan(std::u16string_view dir);
    DirScan(const DirScan&) = delete;
    DirScan& operator=(const DirScan&) = delete;
    ~DirScan();

    // False when the directory could not be opened (missing, not a
    // directory, not readable).
    bool opened() const { return dir_ != nullptr; }

    // Fills `entry` with the next entry. False at the end of the scan, and
    // when it failed: failed() then tells the two apart. An entry that
    // vanishes while the scan runs is passed over.
    bool Next(DirEntry* entry);

    bool failed() const { return failed_; }

private:
    void* dir_ = nullptr;  // DIR*, kept out of this header
    bool failed_ = false;
};

}  // namespace platform
