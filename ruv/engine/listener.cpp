#include "ruv/engine/listener.h"

#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/socket.h"
#include "platform/thread.h"
#include "ruv/engine/connection.h"

std::atomic<int> serviceStopped{0};
std::atomic<int> listenSocket{-1};

namespace {
// The design's backlog of one drops browsers that open several connections
// at once; a small queue costs nothing.
constexpr int kBacklog = 16;
// How often a quiet accept loop looks at the stop request.
constexpr int kAcceptPollMs = 200;

std::atomic<bool> stopAccepting{false};
std::mutex acceptMutex;
std::thread acceptThread;  // guarded by acceptMutex
}  // namespace

void OpenListener(std::uint16_t port) { listenSocket.store(platform::ListenLoopback(port, kBacklog)); }

void AcceptThread() {
    const int fd = listenSocket.load();
    while (!stopAccepting.load()) {
        platform::Wait w = platform::WaitReadable(fd, kAcceptPollMs);
        if (w == platform::Wait::Timeout) continue;
        if (w == platform::Wait::Error) break;
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;  // retried at once
        if (serviceStopped.load() != 0) {
            ::close(client);
            continue;
        }
        if (!platform::StartDetached([client] { ConnectionThread(client); })) {
            // No thread for it: the browser is not left with an open socket.
            ::close(client);
        }
    }
}

bool StartAcceptThread() {
    std::lock_guard<std::mutex> lock(acceptMutex);
    if (listenSocket.load() < 0 || acceptThread.joinable()) return false;
    stopAccepting.store(false);
    try {
        acceptThread = std::thread(AcceptThread);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StopListener() {
    std::lock_guard<std::mutex> lock(acceptMutex);
    stopAccepting.store(true);
    int fd = listenSocket.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // wakes the accept loop at once
    if (acceptThread.joinable()) acceptThread.join();
    fd = listenSocket.exchange(-1);
    if (fd >= 0) ::close(fd);
}
