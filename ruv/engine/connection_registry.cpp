// The registry of open connections: admissions, the sockets that
// EndConnections wakes, and the requests not whole yet.
#include "ruv/engine/connection_registry.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "platform/socket.h"

namespace {
std::mutex registryMutex;
std::condition_variable registryChanged;
std::set<int> liveSockets;  // guarded by registryMutex
int liveConnections = 0;    // guarded by registryMutex
std::atomic<bool> ending{false};
// The connections whose request is not whole yet, by order of admission:
// the ones an idle connect may be evicted from.
struct Incomplete {
    int fd = -1;
    std::chrono::steady_clock::time_point admitted;
};
std::map<std::uint64_t, Incomplete> incomplete;  // guarded by registryMutex
// A browser's request may still be on its way just after the connect; one
// whose bytes wait unread is about to be read, not idle.
constexpr auto kEvictionGrace = std::chrono::milliseconds(250);
std::uint64_t admissions = 0;             // guarded by registryMutex
// This thread's key in `incomplete`; 0 on a thread without an Admission.
thread_local std::uint64_t ownAdmission = 0;
}  // namespace

Admission::Admission(int client) {
    std::lock_guard<std::mutex> lock(registryMutex);
    admitted_ = !ending.load();
    if (admitted_) {
        ++liveConnections;
        liveSockets.insert(client);
        client_ = client;
        ownAdmission = ++admissions;
        incomplete.emplace(ownAdmission, Incomplete{client, std::chrono::steady_clock::now()});
    }
}

Admission::~Admission() {
    if (!admitted_) return;
    std::lock_guard<std::mutex> lock(registryMutex);
    // Before the socket closes: an eviction never meets a reused number.
    incomplete.erase(ownAdmission);
    ownAdmission = 0;
    liveSockets.erase(client_);
    --liveConnections;
    registryChanged.notify_all();
}

ShutdownOnEnd::ShutdownOnEnd(int fd) : fd_(fd) {
    std::lock_guard<std::mutex> lock(registryMutex);
    liveSockets.insert(fd_);
    if (ending.load()) platform::ShutdownBoth(fd_);
}

ShutdownOnEnd& ShutdownOnEnd::operator=(ShutdownOnEnd&& other) noexcept {
    if (this != &other) {
        Unregister();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ShutdownOnEnd::~ShutdownOnEnd() { Unregister(); }

void ShutdownOnEnd::Unregister() {
    if (fd_ < 0) return;
    std::lock_guard<std::mutex> lock(registryMutex);
    liveSockets.erase(fd_);
    fd_ = -1;
}

bool ConnectionsEnding() { return ending.load(); }

void NoteRequestComplete() {
    if (ownAdmission == 0) return;
    std::lock_guard<std::mutex> lock(registryMutex);
    incomplete.erase(ownAdmission);
}

bool EvictOldestIncomplete() {
    const auto admittedBefore = std::chrono::steady_clock::now() - kEvictionGrace;
    std::lock_guard<std::mutex> lock(registryMutex);
    // Under the lock its owner can neither complete nor close it meanwhile.
    for (auto it = incomplete.begin(); it != incomplete.end() && it->second.admitted <= admittedBefore; ++it) {
        if (platform::WaitReadable(it->second.fd, 0) != platform::Wait::Timeout) continue;
        platform::ShutdownBoth(it->second.fd);
        incomplete.erase(it);
        return true;
    }
    return false;
}

int OpenConnections() {
    std::lock_guard<std::mutex> lock(registryMutex);
    return liveConnections;
}

bool EndConnections(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(registryMutex);
    ending.store(true);
    for (int fd : liveSockets) platform::ShutdownBoth(fd);
    return registryChanged.wait_for(lock, patience, [] { return liveConnections == 0; });
}
