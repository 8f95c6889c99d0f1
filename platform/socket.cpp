#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/text.h"

namespace platform {

namespace {
// How long a graceful close waits for the peer to finish sending.
constexpr int kDrainMs = 500;
constexpr std::size_t kDrainMaxBytes = 256 * 1024;

sockaddr_in MakeAddress(std::uint32_t addr, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(addr);
    return sa;
}
}  // namespace

Wait WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return Wait::Ready;
        if (r == 0) return Wait::Timeout;
        if (errno != EINTR) return Wait::Error;
    }
}

Wait WaitEither(int first, int second, int timeoutMs, bool* firstReady, bool* secondReady) {
    pollfd p[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    *firstReady = *secondReady = false;
    for (;;) {
        int r = ::poll(p, 2, timeoutMs);
        if (r > 0) {
            if ((p[0].revents | p[1].revents) & POLLNVAL) return Wait::Error;
            *firstReady = p[0].revents != 0;
            *secondReady = p[1].revents != 0;
            return Wait::Ready;
        }
        if (r == 0) return Wait::Timeout;
        if (errno != EINTR) return Wait::Error;
    }
}

long Receive(int fd, void* data, std::size_t size) {
    for (;;) {
        ssize_t r = ::recv(fd, data, size, 0);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
    }
}

long SendSome(int fd, const void* data, std::size_t size) {
    for (;;) {
        ssize_t r = ::send(fd, data, size, MSG_NOSIGNAL);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
    }
}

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
        auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        char sink[4096];
        std::size_t drained = 0;
        while (drained < kDrainMaxBytes) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            if (WaitReadable(fd, static_cast<int>(left)) != Wait::Ready) break;
            long n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n <= 0) break;
            drained += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

void ShutdownBoth(int fd) {
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

Fd Accept(int fd) { return Fd(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)); }

int ListenLoopback(std::uint16_t port, int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Connections of an earlier run still in TIME_WAIT must not keep the
    // port from opening; a second live listener is still refused.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = MakeAddress(INADDR_LOOPBACK, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t LocalPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return 0;
    return ntohs(sa.sin_port);
}

int NewTcpSocket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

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

bool ParseIPv4(const char* text, std::uint32_t* addr) {
    in_addr a{};
    // inet_aton accepts exactly the classic inet_addr forms.
    if (::inet_aton(text, &a) == 0) return false;
    *addr = ntohl(a.s_addr);
    return true;
}

bool ResolveIPv4(const char* host, std::uint32_t* addr) {
    // Names under "invalid" never exist (RFC 6761): no query leaves the host.
    std::string_view name(host);
    if (name.ends_with('.')) name.remove_suffix(1);
    if (EndsWithNoCase(name, "invalid") && (name.size() == 7 || name[name.size() - 8] == '.')) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) return false;
    bool found = false;
    for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            *addr = ntohl(reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
            found = true;
            break;
        }
    }
    ::freeaddrinfo(res);
    return found;
}

bool PeerIPv4(int fd, std::uint32_t* addr, std::uint16_t* port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return false;
    *addr = ntohl(sa.sin_addr.s_addr);
    *port = ntohs(sa.sin_port);
    return true;
}

}  // namespace platform
