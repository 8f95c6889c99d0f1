// Threads and pauses.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace platform {

// Starts `work` on a new detached thread. False when no thread could be
// started; `work` has then not run.
bool StartDetached(std::function<void()> work);

// As StartDetached, on a stack of `stackBytes` (rounded up to whole pages)
// instead of the system's default of several megabytes, so that many
// threads at once stay small. Sanitizer builds, whose frames are several
// times larger, give each such thread four times as much.
bool StartDetached(std::function<void()> work, std::size_t stackBytes);

// Keeps the allocator to a few arenas shared by every thread, instead of
// one for each of many threads (each arena keeps tens of kilobytes and its
// own free memory). For the program's start, before any thread exists.
void LimitAllocatorArenas();

// Gives up the rest of this time slice.
void YieldNow();

// Sleeps for `time`: the pacing of sends and of the file server.
void Pause(std::chrono::milliseconds time);

// While a watcher is set, Pause hands it every pause asked for instead of
// sleeping, so a test can see each pause and its length. nullptr
// puts sleeping back. The watcher runs on the pausing thread.
using PauseWatcher = void (*)(std::chrono::milliseconds time);
void WatchPauses(PauseWatcher watcher);

}  // namespace platform
