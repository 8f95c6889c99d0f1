// Connecting an upstream socket so that the program's end can interrupt it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/address.h"
#include "platform/socket.h"

namespace platform {

enum class Connected { Yes, Refused, Failed };

// Connects `fd` (a socket of `address`'s family) to address:port. Unlike ConnectIPv4 it never
// blocks for more than a second without asking `stop`: once that says true,
// or the socket is shut down meanwhile, the connect gives up (Failed).
// Refused: the peer answered that nothing listens there. The socket is left
// blocking as it was.
Connected ConnectStoppable(int fd, const IpAddress& address, std::uint16_t port, bool (*stop)());

}  // namespace platform
