// Helpers shared by the tests. Everything here talks to real sockets on
// loopback and real files in a temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/socket.h>

#include "platform/socket.h"
#include "ruv_records.h"

namespace testsupport {

// A temporary directory that HOME and the XDG variables point into for the
// life of the object, so no test touches a real user's files.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A fresh temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Both ends of one real TCP connection on 127.0.0.1.
struct TcpPair {
    platform::Socket client;  // the connecting side
    platform::Socket server;  // the accepted side
};
// Connects to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(std::uint16_t port);

// A connection whose client end `connect(port)` makes, accepted on a fresh
// listener. Throws when either end cannot be made.
TcpPair MakeTcpPair(int (*connect)(std::uint16_t port) = ConnectLoopback);

// The socket address of address:port, the address as IPv4 or IPv6 text;
// false when the text is neither.
bool SocketAddressOf(const std::string& text, std::uint16_t port, sockaddr_storage* ss, socklen_t* length);

// A listening TCP socket on address:port, the address as IPv4 or IPv6 text
// ("::" takes IPv4 connections as well); -1 on failure.
int ListenAt(const std::string& address, std::uint16_t port, int backlog = 8);

bool WriteAll(int fd, std::string_view data);

// Reads until the peer closes, or until `idleMs` pass without a byte.
std::string ReadAll(int fd, int idleMs = 5000);

// Reads exactly `n` bytes unless the peer closes first or `idleMs` pass.
std::string ReadExactly(int fd, std::size_t n, int idleMs = 5000);

// True when the peer has closed (reading returns end of stream) within idleMs.
bool PeerClosed(int fd, int idleMs = 5000);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view data);

// Records at the values a connection starts with.
RuvBuf NewRuvBuf(const char* fontName = "F", int fontSize = 0);
ResponseState NewResponseState(ContentMode mode = CONTENT_RAW);

}  // namespace testsupport
