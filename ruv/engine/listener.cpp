#include "ruv/engine/listener.h"

#include <mutex>
#include <thread>

#include "platform/socket.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/service_settings.h"

std::atomic<int> serviceStopped{0};
std::atomic<int> listenSocket{-1};

namespace {
// How often a quiet accept loop looks at the stop request.
constexpr int kAcceptPollMs = 200;
// A connection thread's stack. The deepest paths (a TLS origin's answer
// converted by a pack, the file server's listing) were seen to use about
// 25 KB, 31 KB in a sanitizer build; the system's default of 8 MB per
// thread would make a few thousand browsers cost gigabytes of address space.
constexpr std::size_t kConnectionStack = 256 * 1024;
// A browser turned away needs only a page and a close.
constexpr std::size_t kTurnAwayStack = 64 * 1024;
// Browsers being turned away at once; past that a flood is closed unanswered.
constexpr int kMaxTurningAway = 256;

struct Listening {
    platform::Socket socket;
    platform::IpAddress address;
    std::uint16_t port = 0;
};

std::atomic<bool> stopAccepting{false};
std::mutex acceptMutex;
std::thread acceptThread;           // guarded by acceptMutex
std::vector<Listening> listeners;   // guarded by acceptMutex; listenSocket names the first
std::vector<int> acceptFds;         // set before acceptThread starts, cleared after it ends

// What IsOwnListener compares with; connection threads read it.
std::mutex endpointsMutex;
std::vector<std::pair<platform::IpAddress, std::uint16_t>> endpoints;  // guarded by endpointsMutex
std::vector<std::string> openFailures;  // guarded by endpointsMutex: the last OpenListeners's

std::atomic<int> serving{0};
std::atomic<int> turningAway{0};

void PublishEndpoints() {
    std::vector<std::pair<platform::IpAddress, std::uint16_t>> now;
    for (const Listening& l : listeners) now.emplace_back(l.address, l.port);
    std::lock_guard<std::mutex> lock(endpointsMutex);
    endpoints = std::move(now);
}

void CloseListeners() {
    listenSocket.store(-1);
    listeners.clear();
    PublishEndpoints();
}

void Serve(platform::Fd client, int limit) {
    const int socket = client.get();
    if (serving.fetch_add(1) >= limit) {
        serving.fetch_sub(1);
        // The page is small and the browser's wait for it short; a flood
        // beyond the few being answered is closed unanswered.
        if (turningAway.fetch_add(1) >= kMaxTurningAway) {
            turningAway.fetch_sub(1);
            return;
        }
        if (platform::StartDetached(
                [socket, limit] {
                    TurnAwayThread(socket, limit);
                    turningAway.fetch_sub(1);
                },
                kTurnAwayStack)) {
            client.release();
        } else {
            turningAway.fetch_sub(1);
        }
        return;
    }
    // Without a thread for it the browser is not left with an open socket.
    if (platform::StartDetached(
            [socket] {
                ConnectionThread(socket);
                serving.fetch_sub(1);
            },
            kConnectionStack)) {
        client.release();
    } else {
        serving.fetch_sub(1);
    }
}
}  // namespace

int OpenListeners(std::string_view addressList, std::uint16_t port) {
    std::vector<platform::IpAddress> addresses;
    bool named = false;
    for (std::string_view entry : platform::CommaList(addressList)) {
        if (entry.empty()) continue;
        named = true;
        std::optional<platform::IpAddress> address = platform::ParseIpAddress(entry);
        if (!address) {
            ReportSettingProblem("szListenAddress: \"" + std::string(entry) + "\" is not an IPv4 or IPv6 address; left out");
            continue;
        }
        bool twice = false;
        for (const platform::IpAddress& a : addresses) twice = twice || a == *address;
        if (!twice) addresses.push_back(*address);
    }
    if (addresses.empty()) {
        if (named) ReportSettingProblem("szListenAddress: no address left; 127.0.0.1 used");
        addresses.push_back(platform::IpAddress::V4(0x7F000001));
    }

    std::lock_guard<std::mutex> lock(acceptMutex);
    CloseListeners();
    std::vector<std::string> failures;
    for (const platform::IpAddress& address : addresses) {
        std::string why;
        // The longest queue there is: a burst of browsers (a page's images,
        // many machines at once) must wait in it, not be reset.
        platform::Socket socket(platform::ListenOn(address, port, platform::SystemBacklog(), &why));
        if (!socket.valid()) {
            failures.push_back("cannot listen on " + platform::FormatEndpoint(address, port) + ": " +
                               why);
            continue;
        }
        const std::uint16_t bound = platform::LocalPort(socket.get());
        listeners.push_back({std::move(socket), address, bound});
    }
    // With none open the start is refused; the shell tells why (a taken
    // port is how a second copy of Ruv learns that the first one runs).
    if (!listeners.empty()) {
        listenSocket.store(listeners.front().socket.get());
        for (const std::string& failure : failures) ReportSettingProblem("szListenAddress: " + failure);
    }
    PublishEndpoints();
    {
        std::lock_guard<std::mutex> failuresLock(endpointsMutex);
        openFailures = failures;
    }
    return static_cast<int>(listeners.size());
}

void OpenListener(std::uint16_t port) { OpenListeners("127.0.0.1", port); }

std::vector<std::string> ListeningEndpoints() {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    std::vector<std::string> texts;
    for (const auto& [address, port] : endpoints) texts.push_back(platform::FormatEndpoint(address, port));
    return texts;
}

std::vector<std::string> ListenFailures() {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    return openFailures;
}

bool IsOwnListener(const platform::IpAddress& address, std::uint16_t port) {
    std::vector<std::pair<platform::IpAddress, std::uint16_t>> now;
    {
        std::lock_guard<std::mutex> lock(endpointsMutex);
        now = endpoints;
    }
    bool wildcard = false;
    for (const auto& [own, ownPort] : now) {
        if (ownPort != port || own.v6 != address.v6) continue;
        // The unspecified address connects to the host itself.
        if (own == address || platform::IsUnspecified(address)) return true;
        wildcard = wildcard || platform::IsUnspecified(own);
    }
    return wildcard && platform::IsHostAddress(address);
}

void AcceptThread() {
    std::vector<bool> ready;
    while (!stopAccepting.load()) {
        platform::Wait w = platform::WaitAnyReadable(acceptFds, kAcceptPollMs, &ready);
        if (w == platform::Wait::Timeout) continue;
        if (w == platform::Wait::Error) break;
        const int limit = CopyServiceSettings().maxConnections;
        for (std::size_t i = 0; i < acceptFds.size(); ++i) {
            if (!ready[i]) continue;
            // The whole queue at once: a burst is taken before the next wait.
            for (;;) {
                platform::Fd client = platform::Accept(acceptFds[i]);
                if (!client.valid()) break;
                // While stopped, the browser's connection is closed without a byte.
                if (serviceStopped.load() != 0) continue;
                Serve(std::move(client), limit);
            }
        }
    }
}

bool StartAcceptThread() {
    std::lock_guard<std::mutex> lock(acceptMutex);
    if (listeners.empty() || acceptThread.joinable()) return false;
    stopAccepting.store(false);
    acceptFds.clear();
    for (const Listening& l : listeners) acceptFds.push_back(l.socket.get());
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
    // Wakes the accept loop at once.
    for (const Listening& l : listeners) platform::ShutdownBoth(l.socket.get());
    if (acceptThread.joinable()) acceptThread.join();
    acceptFds.clear();
    CloseListeners();
}
