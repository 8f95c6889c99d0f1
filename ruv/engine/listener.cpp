#include "ruv/engine/listener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "platform/socket.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "ruv/engine/access.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/connection_registry.h"
#include "ruv/engine/service_settings.h"

std::atomic<int> serviceStopped{0};
std::atomic<int> listenSocket{-1};

namespace {
using Clock = std::chrono::steady_clock;

// How often a quiet accept loop looks at the stop request.
constexpr int kAcceptPollMs = 200;
// A connection thread's stack. The deepest paths (a TLS origin's answer
// converted by a pack, the file server's listing) were seen to use about
// 25 KB, 31 KB in a sanitizer build; the system's default of 8 MB per
// thread would make a few thousand browsers cost gigabytes of address space.
// Only what a thread touches is resident: one waiting for its browser's
// first bytes touches two pages (most of one is the thread's own record).
constexpr std::size_t kConnectionStack = 256 * 1024;
// A browser turned away needs only a page and a close.
constexpr std::size_t kTurnAwayStack = 64 * 1024;
// Browsers being turned away at once; the others wait in the queue meanwhile.
constexpr int kMaxTurningAway = 256;
// How long a browser waits in the queue for a free connection before it is
// accepted only to be given the 503 page.
constexpr auto kLongestQueueWait = std::chrono::seconds(10);
// Without a descriptor (or memory) for the next browser the listener stays
// readable: accepting again at once would spin.
constexpr auto kOutOfResourcesPause = std::chrono::milliseconds(100);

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

// The accept loop waits on `slotFreed` while every connection is taken; a
// connection or a turn-away that ends wakes it. Never destroyed: a detached
// thread may still release its slot while the program exits.
std::mutex& slotMutex = *new std::mutex;
std::condition_variable& slotFreed = *new std::condition_variable;
int serving = 0;      // guarded by slotMutex; changed up only by the accept loop
int turningAway = 0;  // guarded by slotMutex; changed up only by the accept loop

// What IsOwnListener compares with.
void PublishListening() {
    std::vector<Endpoint> now;
    for (const Listening& l : listeners) now.emplace_back(l.address, l.port);
    PublishEndpoints(std::move(now));
}

void CloseListeners() {
    listenSocket.store(-1);
    listeners.clear();
    PublishListening();
}

void Release(int* count) {
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        --*count;
    }
    slotFreed.notify_all();
}

int Count(const int& count) {
    std::lock_guard<std::mutex> lock(slotMutex);
    return count;
}

// Waits until `ready` holds, `until` passes, or a poll interval is over.
template <typename Ready>
void WaitForSlot(Clock::time_point until, Ready ready) {
    std::unique_lock<std::mutex> lock(slotMutex);
    const Clock::time_point poll = Clock::now() + std::chrono::milliseconds(kAcceptPollMs);
    slotFreed.wait_until(lock, std::min(until, poll), [&] { return stopAccepting.load() || ready(); });
}

// A browser that stops reading must not hold its thread forever: every send
// to it gives up after iIdleTimeoutS.
void LimitSends(int client) {
    platform::SetSendTimeout(client, std::chrono::seconds(CopyServiceSettings().idleTimeoutS));
}

// Starts the connection's thread; the caller saw a free connection.
void Serve(platform::Fd client) {
    LimitSends(client.get());
    const int socket = client.get();
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        ++serving;
    }
    // Without a thread for it the browser is not left with an open socket.
    if (platform::StartDetached(
            [socket] {
                ConnectionThread(socket);
                Release(&serving);
            },
            kConnectionStack)) {
        client.release();
    } else {
        Release(&serving);
    }
}

// Gives the browser the 503 page on a thread of its own; the caller saw
// room among those turned away.
void TurnAway(platform::Fd client, int limit) {
    LimitSends(client.get());
    const int socket = client.get();
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        ++turningAway;
    }
    if (platform::StartDetached(
            [socket, limit] {
                TurnAwayThread(socket, limit);
                Release(&turningAway);
            },
            kTurnAwayStack)) {
        client.release();
    } else {
        Release(&turningAway);
    }
}

// One listener as the accept loop sees it: every connection still in its
// queue arrived at `notBefore` or later.
struct Queue {
    int fd = -1;
    Clock::time_point notBefore;
};

// A browser taken from its queue while every connection was busy, to learn
// how long it had waited; it is served or turned away before the queues.
struct Parked {
    platform::Fd client;
    Clock::time_point arrived;
};

// When `client`, just accepted, came into its listener's queue.
Clock::time_point ArrivalOf(int client, Clock::time_point now) {
    std::optional<std::chrono::milliseconds> waited = platform::WaitedInQueue(client);
    return waited ? now - *waited : now;
}

class AcceptLoop {
public:
    explicit AcceptLoop(const std::vector<int>& fds) {
        const Clock::time_point now = Clock::now();
        for (int fd : fds) queues_.push_back({fd, now});
    }

    void Run() {
        const int limit = CopyServiceSettings().maxConnections;
        while (!stopAccepting.load()) {
            // While stopped, the browser's connection is closed without a
            // byte: no connection is taken for it.
            if (serviceStopped.load() != 0 || Count(serving) < limit) {
                if (!AcceptWhileFree(limit)) return;
            } else {
                WhileFull(limit);
            }
        }
    }

private:
    // False when the listeners failed.
    bool AcceptWhileFree(int limit) {
        if (!parked_.empty()) {
            Serve(std::move(parked_.front().client));
            parked_.pop_front();
            return true;
        }
        platform::Wait w = platform::WaitAnyReadable(Fds(), kAcceptPollMs, &ready_);
        const Clock::time_point now = Clock::now();
        if (w == platform::Wait::Error) return false;
        for (std::size_t i = 0; i < queues_.size(); ++i) {
            Queue& q = queues_[i];
            if (w == platform::Wait::Timeout || !ready_[i]) {
                q.notBefore = now;
                continue;
            }
            // The whole queue at once while there is room: a burst is taken
            // before the next wait.
            while (serviceStopped.load() != 0 || Count(serving) < limit) {
                platform::Fd client = Take(q);
                if (!client.valid()) break;
                if (serviceStopped.load() != 0) continue;
                Serve(std::move(client));
            }
        }
        return true;
    }

    void WhileFull(int limit) {
        const bool waiting = !parked_.empty() || AnyQueued();
        // An idle connect gives way to a browser: one at a time, each
        // waited for before the next.
        if (waiting && EvictOldestIncomplete()) {
            WaitForSlot(Clock::now() + kLongestQueueWait, [limit] { return serving < limit; });
            return;
        }
        if (!waiting) {
            // Nobody waits, so a freed connection can wait to be noticed;
            // a browser arriving ends this wait at once.
            platform::WaitAnyReadable(Fds(), kAcceptPollMs, &ready_);
            return;
        }
        const Clock::time_point now = Clock::now();
        Clock::time_point due = now + kLongestQueueWait;
        if (!parked_.empty()) due = parked_.front().arrived + kLongestQueueWait;
        for (const Queue& q : queues_) due = std::min(due, q.notBefore + kLongestQueueWait);
        if (due > now) {
            WaitForSlot(due, [limit] { return serving < limit; });
            return;
        }
        if (Count(turningAway) >= kMaxTurningAway) {
            WaitForSlot(now + kLongestQueueWait, [limit] { return serving < limit || turningAway < kMaxTurningAway; });
            return;
        }
        TurnAwayOneDue(now, limit);
    }

    // The browser waiting longest, when it has waited kLongestQueueWait,
    // gets the 503 page; one taken from its queue that has waited less is
    // parked until its time comes.
    void TurnAwayOneDue(Clock::time_point now, int limit) {
        if (!parked_.empty() && parked_.front().arrived + kLongestQueueWait <= now) {
            TurnAway(std::move(parked_.front().client), limit);
            parked_.pop_front();
            return;
        }
        for (Queue& q : queues_) {
            if (q.notBefore + kLongestQueueWait > now) continue;
            platform::Fd client = Take(q);
            if (!client.valid()) continue;
            if (q.notBefore + kLongestQueueWait <= now) {
                TurnAway(std::move(client), limit);
                return;
            }
            Park(std::move(client), q.notBefore);
            return;
        }
    }

    // The next connection of `q`, its arrival noted; none when the queue is
    // empty (or no descriptor is left: then after a pause).
    platform::Fd Take(Queue& q) {
        bool outOfResources = false;
        platform::Fd client = platform::Accept(q.fd, &outOfResources);
        const Clock::time_point now = Clock::now();
        if (client.valid()) {
            q.notBefore = ArrivalOf(client.get(), now);
        } else if (outOfResources) {
            platform::Pause(kOutOfResourcesPause);
        } else {
            q.notBefore = now;
        }
        return client;
    }

    void Park(platform::Fd client, Clock::time_point arrived) {
        auto at = parked_.begin();
        while (at != parked_.end() && at->arrived <= arrived) ++at;
        parked_.insert(at, Parked{std::move(client), arrived});
    }

    bool AnyQueued() {
        if (platform::WaitAnyReadable(Fds(), 0, &ready_) != platform::Wait::Ready) return false;
        return std::find(ready_.begin(), ready_.end(), true) != ready_.end();
    }

    std::span<const int> Fds() {
        fds_.clear();
        for (const Queue& q : queues_) fds_.push_back(q.fd);
        return fds_;
    }

    std::vector<Queue> queues_;
    std::deque<Parked> parked_;  // oldest first: one per listener at most
    std::vector<int> fds_;
    std::vector<bool> ready_;
};
}  // namespace

int OpenListeners(std::string_view addressList, std::uint16_t port) {
    std::vector<platform::IpAddress> addresses;
    bool named = false;
    for (std::string_view entry : platform::CommaList(addressList)) {
        if (entry.empty()) continue;
        named = true;
        std::optional<platform::IpAddress> address = platform::ParseIpAddress(entry);
        if (!address) {
            ReportSettingProblem("szListenAddress: \"" + std::string(entry) + "\" is not an IPv4 or IPv6 address; left out" +
                                 CommaHint(entry));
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
    std::vector<ListenEndpoint> inUse;
    for (const platform::IpAddress& address : addresses) {
        std::string why;
        // The longest queue there is: a burst of browsers (a page's images,
        // many machines at once) must wait in it, not be reset.
        platform::Socket socket(platform::ListenOn(address, port, platform::SystemBacklog(), &why));
        if (!socket.valid()) {
            // The system's own words for EADDRINUSE: another socket holds it.
            if (why == std::strerror(EADDRINUSE)) inUse.push_back({address, port});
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
    PublishListening();
    PublishListenFailures(std::move(failures));
    PublishPortsInUse(std::move(inUse));
    return static_cast<int>(listeners.size());
}

void OpenListener(std::uint16_t port) { OpenListeners("127.0.0.1", port); }

void AcceptThread() { AcceptLoop(acceptFds).Run(); }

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
    // Wakes the accept loop at once, whichever way it waits.
    {
        std::lock_guard<std::mutex> slotLock(slotMutex);
    }
    slotFreed.notify_all();
    for (const Listening& l : listeners) platform::ShutdownBoth(l.socket.get());
    if (acceptThread.joinable()) acceptThread.join();
    acceptFds.clear();
    CloseListeners();
}
