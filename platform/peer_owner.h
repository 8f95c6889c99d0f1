// Who is at the other end of a loopback connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// True when the socket at the other end of the TCP connection `fd` belongs
// to the user running this process. The kernel's TCP tables (IPv4, and IPv6
// for a client that reaches an IPv4 address through a mapped address) are
// searched for the socket whose local end is our peer and whose remote end
// is us. A peer that cannot be found there is not the same user.
bool PeerIsSameUser(int fd);

// An IPv4 endpoint, address and port in host byte order.
struct Endpoint {
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
};

// The owning uid of the socket in one line of /proc/net/tcp or
// /proc/net/tcp6 whose local end is `local` and remote end is `remote`;
// nothing when the line is another socket's or cannot be read.
std::optional<std::uint32_t> TcpLineOwner(std::string_view line, Endpoint local, Endpoint remote);

}  // namespace platform
