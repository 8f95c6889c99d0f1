/*
 * Reads one directory entry by entry and describes each with fstatat. The constructor opens the
 * directory, Next steps through it and the destructor closes it. After a failed open or a read
 * error, Next keeps returning false.
 */
#include "platform/dir_scan.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace platform {

namespace {
DIR* AsDir(void* p) { return static_cast<DIR*>(p); }

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}
}  // namespace

DirScan::DirScan(std::u16string_view dir) {
    std::string host = Utf16ToUtf8(dir);
    if (host.empty()) return;
    int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds, so on failure it is closed here.
    if (d == nullptr) {
        ::close(fd);
        return;
    }
    dir_ = d;
}

DirScan::~DirScan() {
    if (dir_ != nullptr) ::closedir(AsDir(dir_));
}

bool DirScan::Next(DirEntry* entry) {
    if (dir_ == nullptr || failed_) return false;
    for (;;) {
        // readdir returns null both at the end and on error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* d = ::readdir(AsDir(dir_));
        if (d == nullptr) {
            failed_ = errno != 0;
            return false;
        }
        if (IsDotOrDotDot(d->d_name)) continue;
        struct stat st{};
        int at = ::dirfd(AsDir(dir_));
        // The first call follows a link, the second describes a dangling link itself. If both
        // fail, the entry is skipped.
        if (::fstatat(at, d->d_name, &st, 0) != 0 && ::fstatat(at, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entry->isDirectory = S_ISDIR(st.st_mode);
        entry->lastWriteTime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        entry->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        entry->name = Utf8ToUtf16(d->d_name);
        return true;
    }
}

}  // namespace platform
