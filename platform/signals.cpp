/*
 * Delivers the ending signals as values read from a descriptor. BlockEndSignals must run before
 * other threads start, since a thread that leaves a signal unblocked could still be ended by it.
 * EndSignals then opens the descriptor, and Take reads one signal at a time.
 */
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {
sigset_t EndSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
}  // namespace

void BlockEndSignals() {
    sigset_t set = EndSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

EndSignals::EndSignals() {
    sigset_t set = EndSet();
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

EndSignals::~EndSignals() {
    if (fd_ >= 0) ::close(fd_);
}

EndSignal EndSignals::Take() {
    if (fd_ < 0) return EndSignal::None;
    signalfd_siginfo info{};
    long n;
    while ((n = ::read(fd_, &info, sizeof info)) < 0 && errno == EINTR) {
    }
    // With nothing pending the non-blocking read fails at once, which ends here as None.
    if (n != static_cast<long>(sizeof info)) return EndSignal::None;
    switch (info.ssi_signo) {
        case SIGINT: return EndSignal::Interrupt;
        case SIGTERM: return EndSignal::Terminate;
        case SIGHUP: return EndSignal::HangUp;
        default: return EndSignal::None;
    }
}

}  // namespace platform
