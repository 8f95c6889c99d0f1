// The debug log: every byte Ruv sends, plus the relay's marker lines, in one
// file for the whole process. It holds cookies and form data, so it is
// private to the user (mode 0600).
//
// Writers on many connection threads share one mutex: the file is created
// once, blocks never interleave, and after CloseLogFile every write is
// dropped instead of creating a new log over the one just closed.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "libruv.h"
#include "platform/paths.h"

namespace {
std::atomic<int> logEnabled{0};
std::mutex logMutex;
int logFile = -1;      // guarded by logMutex
bool logClosed = false;  // guarded by logMutex

int CreateLogFileLocked() {
    std::string path = platform::LogFilePath();
    std::string dir = path.substr(0, path.rfind('/'));
    if (!platform::MakeDirs(dir)) return -1;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // An old log keeps its mode through O_TRUNC; make it private again.
    ::fchmod(fd, 0600);
    return fd;
}
}  // namespace

extern "C" void SetLogFlag(int flag) { logEnabled.store(flag != 0 ? 1 : 0); }

extern "C" int CreateLogFile(void) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logClosed) return -1;
    if (logFile >= 0) ::close(logFile);
    logFile = CreateLogFileLocked();
    return logFile;
}

extern "C" int WriteLogFile(const char* bytes, int length) {
    if (logEnabled.load() == 0) return 0;
    std::lock_guard<std::mutex> lock(logMutex);
    if (logClosed) return 0;
    if (logFile < 0) {
        logFile = CreateLogFileLocked();
        if (logFile < 0) return 0;
    }
    if (bytes == nullptr || length <= 0) return 0;
    int done = 0;
    long last = 0;
    while (done < length) {
        last = ::write(logFile, bytes + done, static_cast<std::size_t>(length - done));
        if (last < 0 && errno == EINTR) continue;
        // A failed write or one that takes nothing gives up on this call;
        // the rest of the block is lost to the log.
        if (last <= 0) return 0;
        done += static_cast<int>(last);
    }
    return static_cast<int>(last);
}

extern "C" int WriteLogStr(const char* text) {
    if (text == nullptr) return 0;
    return WriteLogFile(text, static_cast<int>(std::strlen(text)));
}

extern "C" void CloseLogFile(void) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile >= 0) ::close(logFile);
    logFile = -1;
    logClosed = true;
}
