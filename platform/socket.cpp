/*
 * Wraps the Linux socket calls: waiting, sending and receiving, opening listeners, connecting,
 * resolving names and closing without losing a reply. The waits share one pattern around poll,
 * where a signal is no result and the call is made again. Addresses and ports are in host byte
 * order for callers and are converted where they meet the kernel's structures. No state is kept
 * between calls; everything hangs on the descriptor passed in. Failures come back as an empty
 * optional, false, -1 or Wait::Error, in many cases with errno still telling the reason.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_address.h"
#include "platform/text.h"

namespace platform {

namespace {
// How long a graceful close waits for the peer to finish sending.
constexpr int kDrainMs = 500;
// The time limit alone would let a fast peer make us read without bound, so the amount is limited
// too.
constexpr std::size_t kDrainMaxBytes = 256 * 1024;

// Port 8080 is 0x1F90 and has to lie in memory as 1F 90, whatever the machine's byte order.
sockaddr_in MakeAddress(std::uint32_t addr, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(addr);
    return sa;
}

Wait WaitOne(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        // Ready also covers an error or hang-up on the descriptor: poll reports those unasked, and
        // the caller's next recv or send then tells which it was.
        if (r > 0) return Wait::Ready;
        if (r == 0) return Wait::Timeout;
        if (errno != EINTR) return Wait::Error;
    }
}
}  // namespace

Wait WaitReadable(int fd, int timeoutMs) { return WaitOne(fd, POLLIN, timeoutMs); }

Wait WaitWritable(int fd, int timeoutMs) { return WaitOne(fd, POLLOUT, timeoutMs); }

// poll skips a negative descriptor, so either side may be left out by passing -1.
EitherReady WaitEither(int first, int second, int timeoutMs) {
    pollfd p[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    for (;;) {
        int r = ::poll(p, 2, timeoutMs);
        if (r > 0) {
            // POLLNVAL marks a descriptor that is not open. Taken as ready, it would make a
            // caller's loop spin.
            if ((p[0].revents | p[1].revents) & POLLNVAL) return {Wait::Error};
            return {Wait::Ready, p[0].revents != 0, p[1].revents != 0};
        }
        if (r == 0) return {Wait::Timeout};
        if (errno != EINTR) return {Wait::Error};
    }
}

// Zero means that the peer has finished sending (or that `size` was zero). Nothing means an error,
// which on a non-blocking socket includes EAGAIN.
std::optional<std::size_t> Receive(int fd, void* data, std::size_t size) {
    for (;;) {
        ssize_t r = ::recv(fd, data, size, 0);
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<std::size_t> SendSome(int fd, const void* data, std::size_t size) {
    for (;;) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL);
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<std::size_t> SendSomeBefore(int fd, const void* data, std::size_t size,
                                          std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // MSG_DONTWAIT keeps even a blocking socket from waiting here, so the poll below is the
        // only wait. One attempt is made even if the deadline has already passed.
        ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
        // Rounded up: with 0.4 ms left, rounding down would give 0 and report a timeout too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // poll takes an int, so a very distant deadline is cut to about 24 days.
        const int leftMs = static_cast<int>(std::min<long long>(left.count(), INT32_MAX));
        const Wait w = leftMs <= 0 ? Wait::Timeout : WaitWritable(fd, leftMs);
        if (w == Wait::Error) return std::nullopt;
        // Not tried again after the deadline: the few bytes a closed window
        // may still take would start the wait over.
        if (w == Wait::Timeout) {
            // poll leaves errno alone when it times out, so it is set here for the caller to tell
            // a timeout from a broken connection.
            errno = EAGAIN;
            return std::nullopt;
        }
    }
}

// Zero stands both for a socket without a limit and for a failed query. A limit of 1 s and 500000
// us gives 1500 ms.
std::chrono::milliseconds SendTimeout(int fd) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, &len) != 0) return std::chrono::milliseconds(0);
    return std::chrono::seconds(tv.tv_sec) + std::chrono::milliseconds(tv.tv_usec / 1000);
}

// Closing while received data is still unread makes TCP send a reset, which can destroy a reply
// the peer has not read yet. So our side is ended first, and input is read and dropped until the
// peer ends too or a limit is reached.
void CloseGracefully(int fd) {
    if (fd < 0) return;
    // A listening socket has no reply to protect; draining it would only
    // wait for connections that never come.
    int listening = 0;
    socklen_t len = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0) {
        ::close(fd);
        return;
    }
    if (::shutdown(fd, SHUT_WR) == 0) {
        using Clock = std::chrono::steady_clock;
        // One deadline for the whole loop: a peer that sends a byte now and then cannot extend it,
        // as it could with a fresh timeout per read.
        auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        char sink[4096];
        std::size_t drained = 0;
        while (drained < kDrainMaxBytes) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            if (WaitReadable(fd, static_cast<int>(left)) != Wait::Ready) break;
            // Readiness is only a hint; a plain recv on a blocking socket could still wait past
            // the deadline.
            long n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n <= 0) break;
            drained += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

bool SetNonBlocking(int fd) {
    // The flags are read first because F_SETFL replaces the whole set.
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The descriptor stays open, so its number cannot be reused while another thread still works with
// it; a thread blocked reading from the connection wakes up.
void ShutdownBoth(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

bool IsHungUp(int fd) {
    pollfd p{fd, POLLOUT, 0};
    // POLLHUP on TCP means that both directions are finished. A peer that has only stopped sending
    // is not hung up and can still receive.
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLNVAL)) != 0;
}

Fd Accept(int fd, bool* outOfResources) {
    // Linux does not pass the listener's O_NONBLOCK on, so the accepted socket is a blocking one.
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (outOfResources != nullptr)
        *outOfResources = client < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM);
    return Fd(client);
}

std::optional<std::chrono::milliseconds> WaitedInQueue(int fd) {
    // The time of the last data sent starts when the handshake completes;
    // nothing has been sent on a connection still unaccepted.
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
    // An older kernel fills in a shorter structure; without this check the zero from the
    // initializer would pass for a measured time.
    if (len < offsetof(tcp_info, tcpi_last_data_sent) + sizeof info.tcpi_last_data_sent) return std::nullopt;
    return std::chrono::milliseconds(info.tcpi_last_data_sent);
}

// A limit of zero means no limit to the kernel, not an immediate timeout.
bool SetSendTimeout(int fd, std::chrono::seconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count());
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

int SystemBacklog() { return SOMAXCONN; }

namespace {
// Returns a descriptor the caller has to close, or -1 with the reason in `*why` if that is given.
int Listen(const IpAddress& address, std::uint16_t port, int backlog, int flags, std::string* why) {
    const SocketAddress at(address, port);
    int fd = ::socket(at.family(), SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) {
        if (why != nullptr) *why = std::strerror(errno);
        return -1;
    }
    // Connections of an earlier run still in TIME_WAIT must not keep the
    // port from opening; a second live listener is still refused.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // An IPv6 address is that address alone, never IPv4 besides.
    if (address.v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // Both options above have to be set before bind, which is where they take effect.
    if (::bind(fd, at.get(), at.length) != 0 || ::listen(fd, backlog) != 0) {
        // Read before close, which may change errno.
        if (why != nullptr) *why = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}
}  // namespace

// Port 0 lets the kernel choose a free one; LocalPort then tells which.
int ListenLoopback(std::uint16_t port, int backlog) {
    return Listen(IpAddress::V4(INADDR_LOOPBACK), port, backlog, 0, nullptr);
}

int ListenOn(const IpAddress& address, std::uint16_t port, int backlog, std::string* why) {
    // Non-blocking, because a connection that poll announced can be gone before it is accepted,
    // and accept would then wait for the next one.
    return Listen(address, port, backlog, SOCK_NONBLOCK, why);
}

Wait WaitAnyReadable(std::span<const int> fds, int timeoutMs, std::vector<bool>* ready) {
    std::vector<pollfd> p;
    p.reserve(fds.size());
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    for (;;) {
        int r = ::poll(p.data(), p.size(), timeoutMs);
        if (r > 0) {
            // `ready` has one entry for each of `fds`, in the same order, and is left alone on a
            // timeout.
            ready->assign(p.size(), false);
            for (std::size_t i = 0; i < p.size(); ++i) {
                if (p[i].revents & POLLNVAL) return Wait::Error;
                (*ready)[i] = p[i].revents != 0;
            }
            return Wait::Ready;
        }
        if (r == 0) return Wait::Timeout;
        if (errno != EINTR) return Wait::Error;
    }
}

bool IsHostAddress(const IpAddress& address) {
    if (IsLoopback(address)) return true;
    const std::vector<IpAddress> own = HostAddresses();
    return std::find(own.begin(), own.end(), address) != own.end();
}

std::optional<std::uint64_t> BytesWritten(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return std::nullopt;
    if (len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return std::nullopt;
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    // The queue counts bytes sent but not yet acknowledged as well as unsent ones: 1000
    // acknowledged and 200 queued make 1200 written.
    return info.tcpi_bytes_acked + static_cast<std::uint64_t>(queued);
}

std::uint16_t LocalPort(int fd) {
    // Large enough for either family; which one it holds is known only after the call.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(ss).sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(ss).sin6_port);
    return 0;
}

Socket NewTcpSocket() { return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

Socket NewTcpSocketFor(const IpAddress& address) {
    return Socket(::socket(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool ConnectIPv4(int fd, std::uint32_t addr, std::uint16_t port) {
    sockaddr_in sa = MakeAddress(addr, port);
    for (;;) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
        if (errno != EINTR) return false;
        // An interrupted connect goes on in the background; wait for its end.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
        return err == 0;
    }
}

std::optional<std::uint32_t> ParseIPv4(const char* text) {
    in_addr a{};
    // inet_aton accepts exactly the classic inet_addr forms.
    if (::inet_aton(text, &a) == 0) return std::nullopt;
    return ntohl(a.s_addr);
}

std::vector<IpAddress> ResolveHost(const char* host) {
    // Names under "invalid" never exist (RFC 6761): no query leaves the host.
    std::string_view name(host);
    if (name.ends_with('.')) name.remove_suffix(1);
    // The dot check keeps to whole labels: "a.invalid" is refused, while "notinvalid" is looked
    // up. Length 7 is tested first, so size() - 8 cannot wrap around.
    if (EndsWithNoCase(name, "invalid") && (name.size() == 7 || name[name.size() - 8] == '.')) return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver lists each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return {};
    std::vector<IpAddress> found;
    for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
        std::optional<IpAddress> a = FromSocketAddress(p->ai_addr);
        // Repeats are dropped while the resolver's order, its order of preference, is kept.
        if (a && std::find(found.begin(), found.end(), *a) == found.end()) found.push_back(*a);
    }
    ::freeaddrinfo(res);
    return found;
}

std::optional<IPv4Endpoint> PeerIPv4(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // The family check matters because getpeername also succeeds for an IPv6 peer and merely cuts
    // the address short.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return std::nullopt;
    return IPv4Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

}  // namespace platform
