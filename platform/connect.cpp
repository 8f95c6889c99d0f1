/*
 * Connects a socket while asking at least once a second whether to give up. ConnectStoppable makes
 * the descriptor non-blocking, starts the connect and leaves an unfinished one to WaitConnected.
 * Once the attempt has an outcome, it puts the saved flags back.
 */
#include "platform/connect.h"

#include "platform/socket_address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace platform {

namespace {
constexpr int kStopCheckMs = 1000;

bool IsConnected(int fd) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

Connected WaitConnected(int fd, bool (*stop)()) {
    for (;;) {
        if (stop()) return Connected::Failed;
        pollfd p{fd, POLLOUT, 0};
        int n = ::poll(&p, 1, kStopCheckMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Connected::Failed;
        // The slice ran out; go round to ask stop() again.
        if (n == 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        // poll also reports a failed connect as writable, so SO_ERROR has to tell how it ended.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Connected::Failed;
        if (err == ECONNREFUSED) return Connected::Refused;
        if (err != 0) return Connected::Failed;
        // Woken without an error but not connected: shut down meanwhile.
        return IsConnected(fd) ? Connected::Yes : Connected::Failed;
    }
}
}  // namespace

Connected ConnectStoppable(int fd, const IpAddress& address, std::uint16_t port, bool (*stop)()) {
    const SocketAddress to(address, port);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Connected::Failed;
    Connected connected = Connected::Failed;
    // After EINTR the connect goes on in the background, so it is waited for and not called again.
    if (::connect(fd, to.get(), to.length) == 0)
        connected = Connected::Yes;
    else if (errno == EINPROGRESS || errno == EINTR)
        connected = WaitConnected(fd, stop);
    else if (errno == ECONNREFUSED)
        connected = Connected::Refused;
    // A connection whose flags cannot be restored counts as Failed.
    if (::fcntl(fd, F_SETFL, flags) != 0) return Connected::Failed;
    return connected;
}

}  // namespace platform
