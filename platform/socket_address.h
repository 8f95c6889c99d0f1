// The kernel's socket address for an IpAddress and port; for platform/
// itself alone, so that no caller above sees the system's types.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>

#include "platform/address.h"

namespace platform {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    SocketAddress(const IpAddress& address, std::uint16_t port) {
        if (address.v6) {
            auto& sa = reinterpret_cast<sockaddr_in6&>(storage);
            sa.sin6_family = AF_INET6;
            sa.sin6_port = htons(port);
            std::memcpy(&sa.sin6_addr, address.bytes.data(), 16);
            length = sizeof sa;
        } else {
            auto& sa = reinterpret_cast<sockaddr_in&>(storage);
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            std::memcpy(&sa.sin_addr, address.bytes.data(), 4);
            length = sizeof sa;
        }
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    int family() const { return storage.ss_family; }
};

}  // namespace platform
