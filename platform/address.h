// IPv4 and IPv6 addresses as Ruv compares, lists and prints them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An IPv4 address (the first 4 bytes, network order) or an IPv6 address (16
// bytes). An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is always kept as the
// IPv4 address it maps, so one address has one form.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};

    static IpAddress V4(std::uint32_t hostOrder);
    bool operator==(const IpAddress&) const = default;
};

// Strict text forms: a dotted quad (four decimal parts) or an IPv6 address
// as inet_pton reads it, with or without brackets. None for anything else.
std::optional<IpAddress> ParseIpAddress(std::string_view text);

// "192.168.1.5" or "fd00::1" (no brackets).
std::string FormatIpAddress(const IpAddress& address);
// "192.168.1.5:8000" or "[fd00::1]:8000".
std::string FormatEndpoint(const IpAddress& address, std::uint16_t port);

// The peer's address; none when unknown.
std::optional<IpAddress> PeerAddress(int fd);
// The socket's own address and port as FormatEndpoint writes them.
std::optional<std::string> LocalEndpoint(int fd);

// 127.0.0.0/8 and ::1.
bool IsLoopback(const IpAddress& address);

// 0.0.0.0/8 and ::, which Linux connects to this machine itself.
bool IsUnspecified(const IpAddress& address);

// 169.254.0.0/16 and fe80::/10.
bool IsLinkLocal(const IpAddress& address);

// True when `address` is of `block`'s family and its first `prefixBits`
// bits are `block`'s.
bool InBlock(const IpAddress& address, const IpAddress& block, int prefixBits);

// The address of a socket address of either family (sockaddr_in or
// sockaddr_in6); none for any other family or a null pointer.
std::optional<IpAddress> FromSocketAddress(const void* sockaddrPointer);

// Every address on this machine's interfaces, up or not; empty when they
// cannot be listed.
std::vector<IpAddress> HostAddresses();

}  // namespace platform
