// Loopback clients that are not the test itself: another source address of
// the 127 network, or a socket made by a process of another user.
#pragma once

#include <cstdint>

#include "testsupport/support.h"

namespace testsupport {

// Connects to 127.0.0.1:port from `source` (host byte order, e.g.
// 0x7F000002); -1 on failure.
int ConnectLoopbackFrom(std::uint32_t source, std::uint16_t port);

// Connects to 127.0.0.1:port with a socket that a child process created
// after it switched to `uid`/`gid`; the child hands the connected socket
// over and ends. Needs root; -1 on failure.
int ConnectLoopbackAsUser(unsigned uid, unsigned gid, std::uint16_t port);

}  // namespace testsupport
