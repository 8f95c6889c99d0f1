// One browser connection from its first byte to its close, and the
// bookkeeping that lets the program end every open connection before it
// releases the language pack.
#pragma once

#include <chrono>

// Carries one accepted browser connection; owns and closes `client`.
int ConnectionThread(int client);

// Answers a browser beyond iMaxConnections (`limit`) with the 503 page and
// closes `client`, which it owns.
void TurnAwayThread(int client, int limit);

// Registers a socket that EndConnections shuts down to wake its owner.
// Unregisters when it goes, which must be before the socket is closed.
class ShutdownOnEnd {
public:
    explicit ShutdownOnEnd(int fd);
    ~ShutdownOnEnd();
    ShutdownOnEnd(const ShutdownOnEnd&) = delete;
    ShutdownOnEnd& operator=(const ShutdownOnEnd&) = delete;

private:
    int fd_;
};

// Tells the registry that the calling ConnectionThread's browser has sent its
// whole request (the line and, when it has a version, the header lines):
// from now on EvictOldestIncomplete passes it over. Does nothing on any
// other thread.
void NoteRequestComplete();

// Closes without a word the open connection admitted longest ago whose
// request is not whole yet and that is idle: admitted at least 250 ms ago,
// nothing unread. Its socket is shut down, so its thread leaves its wait at
// once and ends. Never one that has called NoteRequestComplete, and each at
// most once. False when there is none.
bool EvictOldestIncomplete();

// True once EndConnections has begun: long loops give up.
bool ConnectionsEnding();

// Number of ConnectionThreads running now.
int OpenConnections();

// Ends every open connection (their sockets are shut down, so each thread
// leaves its wait at once) and waits up to `patience` for the threads to
// return. True when none is left. New connections are refused from now on.
bool EndConnections(std::chrono::milliseconds patience);
