#include "ruv/engine/listener.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/address.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/service_settings.h"

std::atomic<int> serviceStopped{0};
std::atomic<int> listenSocket{-1};

namespace {
// How often a quiet accept loop looks at the stop request.
constexpr int kAcceptPollMs = 200;

// The first address of szListenAddress that parses, else 127.0.0.1.
platform::IpAddress FirstListenAddress() {
    const std::string text = CopyServiceSettings().listenAddress;
    std::string_view list = text;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
        if (std::optional<platform::IpAddress> a = platform::ParseIpAddress(entry)) return *a;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return platform::IpAddress::V4(0x7F000001);
}

std::atomic<bool> stopAccepting{false};
std::mutex acceptMutex;
std::thread acceptThread;   // guarded by acceptMutex
platform::Socket listener;  // guarded by acceptMutex; listenSocket names it
}  // namespace

void OpenListener(std::uint16_t port) {
    std::lock_guard<std::mutex> lock(acceptMutex);
    // The longest queue there is: a burst of browsers (a page's images, many
    // machines at once) must wait in it, not be reset.
    platform::Socket next(platform::ListenOn(FirstListenAddress(), port, platform::SystemBacklog()));
    listenSocket.store(next.get());
    listener = std::move(next);
}

void AcceptThread() {
    const int fd = listenSocket.load();
    while (!stopAccepting.load()) {
        platform::Wait w = platform::WaitReadable(fd, kAcceptPollMs);
        if (w == platform::Wait::Timeout) continue;
        if (w == platform::Wait::Error) break;
        platform::Fd client = platform::Accept(fd);
        if (!client.valid()) continue;  // retried at once
        // While stopped, the browser's connection is closed without a byte.
        if (serviceStopped.load() != 0) continue;
        const int socket = client.get();
        // Without a thread for it the browser is not left with an open socket.
        if (platform::StartDetached([socket] { ConnectionThread(socket); })) client.release();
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
    platform::ShutdownBoth(listener.get());  // wakes the accept loop at once
    if (acceptThread.joinable()) acceptThread.join();
    listenSocket.store(-1);
    listener.reset();
}
