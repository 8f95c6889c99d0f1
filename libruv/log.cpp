// The debug log: every byte Ruv sends, plus the relay's marker lines, in one
// file for the whole process. It holds cookies and form data, so it is
// private to the user (mode 0600).
//
// Writers on many connection threads share one mutex: the file is created
// once, blocks never interleave, and after CloseLogFile every write is
// dropped instead of creating a new log over the one just closed.
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "libruv.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {
std::atomic<int> logEnabled{0};
std::mutex logMutex;
platform::Fd logFile;    // guarded by logMutex
bool logClosed = false;  // guarded by logMutex

platform::Fd CreateLogFileLocked() {
    std::string path = platform::LogFilePath();
    std::string dir = path.substr(0, path.rfind('/'));
    if (!platform::MakeDirs(dir)) return {};
    return platform::CreatePrivateFile(path);
}
}  // namespace

extern "C" void SetLogFlag(int flag) { logEnabled.store(flag != 0 ? 1 : 0); }

extern "C" int CreateLogFile(void) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logClosed) return -1;
    logFile = CreateLogFileLocked();
    return logFile.get();
}

extern "C" int WriteLogFile(const char* bytes, int length) {
    if (logEnabled.load() == 0) return 0;
    std::lock_guard<std::mutex> lock(logMutex);
    if (logClosed) return 0;
    if (!logFile.valid()) {
        logFile = CreateLogFileLocked();
        if (!logFile.valid()) return 0;
    }
    if (bytes == nullptr || length <= 0) return 0;
    // A failed write or one that takes nothing gives up on this call; the
    // rest of the block is lost to the log.
    std::optional<std::size_t> last = platform::WriteAll(logFile.get(), {bytes, static_cast<std::size_t>(length)});
    return last ? static_cast<int>(*last) : 0;
}

extern "C" int WriteLogStr(const char* text) {
    if (text == nullptr) return 0;
    return WriteLogFile(text, static_cast<int>(std::strlen(text)));
}

extern "C" void CloseLogFile(void) {
    std::lock_guard<std::mutex> lock(logMutex);
    logFile.reset();
    logClosed = true;
}
