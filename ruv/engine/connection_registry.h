// The registry of open browser connections and of the sockets that wake
// them: what lets the program end every connection before it releases the
// language pack, and lets the listener close an idle connect to make room.
// It knows no request and no relay, so every part of the engine can use it.
#pragma once

#include <chrono>
#include <utility>

// Counts one ConnectionThread for as long as it lives, its browser's socket
// registered with EndConnections and its request not whole yet (an idle
// connect that EvictOldestIncomplete may close). Not admitted once
// EndConnections has begun; nothing is registered then.
class Admission {
public:
    explicit Admission(int client);
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    bool admitted() const { return admitted_; }

private:
    bool admitted_ = false;
    int client_ = -1;
};

// Registers a socket that EndConnections shuts down to wake its owner.
// Unregisters when it goes or is assigned, which must be before the socket
// is closed. A registration moves with the socket it stands for; a default
// or moved-from one registers nothing.
class ShutdownOnEnd {
public:
    ShutdownOnEnd() = default;
    explicit ShutdownOnEnd(int fd);
    ShutdownOnEnd(ShutdownOnEnd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ShutdownOnEnd& operator=(ShutdownOnEnd&& other) noexcept;
    ~ShutdownOnEnd();

private:
    void Unregister();
    int fd_ = -1;
};

// Tells the registry that the calling thread's admitted browser has sent its
// whole request (the request line and, when it has an HTTP-version, the
// header section):
// from now on EvictOldestIncomplete passes it over. Does nothing on a thread
// without an Admission.
void NoteRequestComplete();

// Closes without a word the open connection admitted longest ago whose
// request is not whole yet and that is idle: admitted at least 250 ms ago,
// nothing unread. Its socket is shut down, so its thread leaves its wait at
// once and ends. Never one that has called NoteRequestComplete, and each at
// most once. False when there is none.
bool EvictOldestIncomplete();

// True once EndConnections has begun: long loops give up.
bool ConnectionsEnding();

// Number of admitted connections now.
int OpenConnections();

// Ends every open connection (their sockets are shut down, so each thread
// leaves its wait at once) and waits up to `patience` for the threads to
// return. True when none is left. New connections are refused from now on.
bool EndConnections(std::chrono::milliseconds patience);
