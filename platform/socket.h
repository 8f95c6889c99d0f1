// Sockets as Ruv uses them: IPv4 TCP, waits through poll (no descriptor
// limit), sends that never raise SIGPIPE, and closes that do not reset a
// connection whose peer still has unread bytes in flight.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/address.h"
#include "platform/fd.h"

namespace platform {

// Shuts down sending, drains what the peer still sends for a short bounded
// time, then closes. A plain close with unread input would send a reset that
// can destroy a reply the peer has not read yet.
void CloseGracefully(int fd);

// Owns one socket descriptor; closes it gracefully when it goes.
using Socket = OwnedDescriptor<CloseGracefully>;

enum class Wait { Ready, Timeout, Error };

// An IPv4 address and port, both in host byte order.
struct IPv4Endpoint {
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
};

// Waits until `fd` has input (or end of stream) or `timeoutMs` passes.
Wait WaitReadable(int fd, int timeoutMs);

// What a wait on two sockets found: on Ready, `first` and `second` tell
// which have input, end of stream or an error pending.
struct EitherReady {
    Wait wait = Wait::Timeout;
    bool first = false;
    bool second = false;
};

// Waits until `fd` can take more bytes (or has failed) or `timeoutMs` passes.
Wait WaitWritable(int fd, int timeoutMs);

// Waits on two sockets at once, at most `timeoutMs`.
EitherReady WaitEither(int first, int second, int timeoutMs);

// recv that retries on EINTR. Returns the byte count, 0 at end of stream,
// none on failure.
std::optional<std::size_t> Receive(int fd, void* data, std::size_t size);

// One send without SIGPIPE. Returns what the kernel took, or none.
std::optional<std::size_t> SendSome(int fd, const void* data, std::size_t size);

// As SendSome, but waits for room only until `deadline`: none with errno
// EAGAIN when none came by then.
std::optional<std::size_t> SendSomeBefore(int fd, const void* data, std::size_t size,
                                          std::chrono::steady_clock::time_point deadline);

// The send timeout SetSendTimeout gave `fd`; zero when it has none.
std::chrono::milliseconds SendTimeout(int fd);


// Every byte written to the TCP socket `fd` so far, whoever wrote it: what
// the peer acknowledged plus what still waits in the send queue. None when
// the system does not say.
std::optional<std::uint64_t> BytesWritten(int fd);

// Makes reads and writes on `fd` return at once instead of blocking. True
// on success.
bool SetNonBlocking(int fd);

// Shuts down both directions of a socket someone else owns: a thread
// blocked on it in a wait, a receive or a send returns at once.
void ShutdownBoth(int fd);

// True once `fd` can neither send nor receive: both directions shut down
// (ShutdownBoth, or a send to a browser that stopped reading) or closed.
bool IsHungUp(int fd);

// The next connection waiting on listener `fd`; not valid when none could be
// taken (the caller just tries again). Dropping it closes it at once, with
// nothing sent. `outOfResources`, when given, tells whether the system had
// no descriptor or memory left for it (the connection stays queued).
Fd Accept(int fd, bool* outOfResources = nullptr);

// How long a connection just accepted had waited in the listener's queue
// since its handshake ended; none when the system does not say. Valid only
// before anything has been sent on it.
std::optional<std::chrono::milliseconds> WaitedInQueue(int fd);

// Makes every blocking send on `fd` give up after `limit` without room
// (the send then fails with EAGAIN); SendTimeout reads it back. True on
// success.
bool SetSendTimeout(int fd, std::chrono::seconds limit);

// The longest accept queue the system allows a listener (SOMAXCONN).
int SystemBacklog();

// A listening TCP socket on 127.0.0.1:port (port 0 picks a free one).
// Returns the descriptor or -1.
int ListenLoopback(std::uint16_t port, int backlog);

// A listening TCP socket on address:port whose accepts never block (an
// empty queue gives an invalid Fd). An IPv6 one takes IPv6 alone, so "::"
// and "0.0.0.0" can be listened on side by side. Returns the descriptor, or
// -1 with `why` set to the system's reason ("Address already in use").
int ListenOn(const IpAddress& address, std::uint16_t port, int backlog, std::string* why);

// Waits until at least one of `fds` has input (for a listener: a waiting
// connection) or `timeoutMs` passes. On Ready, `ready` holds one flag per
// descriptor.
Wait WaitAnyReadable(std::span<const int> fds, int timeoutMs, std::vector<bool>* ready);

// True when `address` belongs to this host: loopback, or an address of one
// of its interfaces.
bool IsHostAddress(const IpAddress& address);

// The local port a socket (IPv4 or IPv6) is bound to, or 0.
std::uint16_t LocalPort(int fd);

// A new IPv4 TCP socket; not valid when none could be made.
Socket NewTcpSocket();

// A new TCP socket of `address`'s family; not valid when none could be made.
Socket NewTcpSocketFor(const IpAddress& address);

// Connects `fd` to addr:port (both in host byte order). True on success.
bool ConnectIPv4(int fd, std::uint32_t addr, std::uint16_t port);

// Dotted IPv4 text in the lenient form of the classic inet_addr (a, a.b,
// a.b.c, a.b.c.d; decimal, octal or hex parts), in host byte order. None
// when it is not one.
std::optional<std::uint32_t> ParseIPv4(const char* text);

// Thread-safe lookup of a name's IPv4 and IPv6 addresses, in the order the
// resolver prefers them, each once; empty when the name is not found.
std::vector<IpAddress> ResolveHost(const char* host);

// The peer's IPv4 address and port; none when unknown.
std::optional<IPv4Endpoint> PeerIPv4(int fd);

}  // namespace platform
