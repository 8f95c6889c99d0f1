// The debug log: every byte Ruv sends, plus the relay's marker lines, in one
// file for the whole process. It holds cookies and form data, so it is
// private to the user (mode 0600).
//
// Writers on many connection threads share one mutex: the file is created
// once, blocks never interleave, and after CloseLogFile every write is
// dropped instead of creating a new log over the one just closed.
//
// The log is bounded (log_bound.h): the size check and the write share the
// mutex, so the count of bytes in the file is exact with any number of
// writers, and a piece is written whole or not at all.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "libruv.h"
#include "log_bound.h"
#include "platform/fd.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {
std::atomic<int> logEnabled{0};
std::mutex logMutex;
platform::Fd logFile;    // guarded by logMutex
bool logClosed = false;  // guarded by logMutex
std::uint64_t logSize = 0;  // bytes in logFile; guarded by logMutex
bool logStopped = false;    // the stop line is written; guarded by logMutex
#ifdef RUV_LOG_TESTING
std::uint64_t logBound = libruv::kLogBound;  // guarded by logMutex
#else
constexpr std::uint64_t logBound = libruv::kLogBound;
#endif

void CreateLogFileLocked() {
    logSize = 0;
    logStopped = false;
    std::string path = platform::LogFilePath();
    std::string dir = path.substr(0, path.rfind('/'));
    logFile = platform::MakeDirs(dir) ? platform::CreatePrivateFile(path) : platform::Fd{};
}

// A write that fails counts in full: the file then holds no more than
// logSize, so it still never passes the bound.
std::optional<std::size_t> AppendLocked(std::string_view bytes) {
    logSize += bytes.size();
    return platform::WriteAll(logFile.get(), bytes);
}
}  // namespace

#ifdef RUV_LOG_TESTING
void libruv::SetLogBoundForTesting(std::uint64_t bound) {
    std::lock_guard<std::mutex> lock(logMutex);
    logBound = bound < kLogStopLine.size() ? kLogStopLine.size() : bound;
}
#endif

extern "C" void SetLogFlag(int flag) { logEnabled.store(flag != 0 ? 1 : 0); }

extern "C" int CreateLogFile(void) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logClosed) return -1;
    CreateLogFileLocked();
    return logFile.get();
}

extern "C" int WriteLogFile(const char* bytes, int length) {
    if (logEnabled.load() == 0) return 0;
    std::lock_guard<std::mutex> lock(logMutex);
    if (logClosed || logStopped) return 0;
    if (!logFile.valid()) {
        CreateLogFileLocked();
        if (!logFile.valid()) return 0;
    }
    if (bytes == nullptr || length <= 0) return 0;
    std::string_view piece{bytes, static_cast<std::size_t>(length)};
    // The stop line always has room: every piece must leave it free.
    std::uint64_t used = logSize + libruv::kLogStopLine.size();
    if (used > logBound || piece.size() > logBound - used) {
        AppendLocked(libruv::kLogStopLine);
        logStopped = true;
        return 0;
    }
    // A failed write or one that takes nothing gives up on this call; the
    // rest of the block is lost to the log.
    std::optional<std::size_t> last = AppendLocked(piece);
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
