// Threads and pauses.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Starts `work` on a new detached thread. False when no thread could be
// started; `work` has then not run.
bool StartDetached(std::function<void()> work);

// Gives up the rest of this time slice.
void YieldNow();

void Pause(std::chrono::milliseconds time);

}  // namespace platform
