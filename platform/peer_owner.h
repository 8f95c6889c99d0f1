// Who is at the other end of a loopback connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// True when the socket at the other end of the IPv4 TCP connection `fd`
// belongs to the user running this process: the kernel is asked for the one
// socket (IPv4, or IPv6 for a client that reaches an IPv4 address through a
// mapped address) whose local end is our peer and whose remote end is us.
// Only where no sock_diag netlink socket can be opened are its TCP tables in
// /proc searched instead. A peer that cannot be found is not the same user.
bool PeerIsSameUser(int fd);

// An IPv4 endpoint, address and port in host byte order.
struct Endpoint {
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
};

// The kernel's answer by NETLINK_SOCK_DIAG for the TCP socket whose local
// end is `local` and remote end is `remote`: `asked` false when no such
// netlink socket could be opened; else `uid`, the socket's owner, or
// nothing when no socket has that 4-tuple.
struct SocketOwner {
    bool asked = false;
    std::optional<std::uint32_t> uid;
};
SocketOwner AskSocketOwner(Endpoint local, Endpoint remote);

// The owning uid of the socket in one line of /proc/net/tcp or
// /proc/net/tcp6 whose local end is `local` and remote end is `remote`;
// nothing when the line is another socket's or cannot be read.
std::optional<std::uint32_t> TcpLineOwner(std::string_view line, Endpoint local, Endpoint remote);

}  // namespace platform
