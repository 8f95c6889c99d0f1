#include "testsupport/peers.h"

#include <arpa/inet.h>
#include <cstring>
#include <grp.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {
// One byte with room beside it for the descriptor that SCM_RIGHTS carries.
struct DescriptorMessage {
    DescriptorMessage() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    // The header points into this object's own members, so a copy would still refer to the buffers
    // of the original.
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    // On a stream socket the descriptor needs at least one byte of ordinary data to travel with,
    // hence the checks for a result of 1.
    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
};

bool SendDescriptor(int channel, int fd) {
    DescriptorMessage m;
    cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    return ::sendmsg(channel, &m.msg, 0) == 1;
}

int ReceiveDescriptor(int channel) {
    DescriptorMessage m;
    if (::recvmsg(channel, &m.msg, MSG_CMSG_CLOEXEC) != 1) return -1;
    cmsghdr* c = CMSG_FIRSTHDR(&m.msg);
    if (c == nullptr || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return fd;
}
}  // namespace

int ConnectLoopbackFrom(std::uint32_t source, std::uint16_t port) {
    platform::Socket s = platform::NewTcpSocket();
    if (!s.valid()) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    if (::bind(s.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        !platform::ConnectIPv4(s.get(), 0x7F000001, port))
        return -1;
    return s.release();
}

int ConnectLoopbackAsUser(unsigned uid, unsigned gid, std::uint16_t port) {
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return -1;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return -1;
    }
    if (child == 0) {
        // Only plain system calls from here: the parent has other threads.
        ::close(channel[0]);
        // Groups go first, because after setuid the child no longer has the right to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(0x7F000001);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(2);
        ::_exit(SendDescriptor(channel[1], fd) ? 0 : 3);
    }
    ::close(channel[1]);
    // The parent has closed its copy of the child's end, so a child that exits without sending
    // makes this return -1 instead of blocking.
    int fd = ReceiveDescriptor(channel[0]);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A received descriptor counts only if the child also exited with 0.
    if (fd >= 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace testsupport
