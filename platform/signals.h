// The signals that end Ruv, taken as events on a descriptor instead of by a
// handler that could run on any connection thread.
#pragma once

namespace platform {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every
// thread it starts afterwards. Call first thing in main.
void BlockEndSignals();

enum class EndSignal { None, Interrupt, Terminate, HangUp };

// A signalfd for the three blocked signals.
class EndSignals {
public:
    EndSignals();
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Readable while a signal is pending; -1 when none could be made.
    int fd() const { return fd_; }

    // The next pending signal, or None.
    EndSignal Take();

private:
    int fd_ = -1;
};

}  // namespace platform
