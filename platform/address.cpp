/*
 * Turns text, integers and kernel socket addresses into IpAddress values, prints them back and
 * sorts them into ranges. Text enters through ParseIpAddress; addresses taken from a descriptor,
 * the interface list or a caller's pointer all end in FromSockaddr. Both routes reduce an
 * IPv4-mapped address to plain IPv4, so the range tests, InBlock and operator== can compare bytes
 * without looking for a second form. The functions keep no state between calls.
 */
#include "platform/address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {
bool IsV4Mapped(const std::uint8_t* b) {
    static constexpr std::uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(b, kPrefix, sizeof kPrefix) == 0;
}

// The family must be AF_INET or AF_INET6 already, because anything but AF_INET is read as IPv6
// here. The callers check it first.
IpAddress FromSockaddr(const sockaddr_storage& ss) {
    IpAddress a;
    if (ss.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(ss);
        std::memcpy(a.bytes.data(), &in.sin_addr, 4);
    } else {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(ss);
        if (IsV4Mapped(in6.sin6_addr.s6_addr)) {
            std::memcpy(a.bytes.data(), in6.sin6_addr.s6_addr + 12, 4);
        } else {
            a.v6 = true;
            std::memcpy(a.bytes.data(), in6.sin6_addr.s6_addr, 16);
        }
    }
    return a;
}
}  // namespace

IpAddress IpAddress::V4(std::uint32_t hostOrder) {
    IpAddress a;
    // 0x7F000001 is stored as 127, 0, 0, 1 whatever the byte order of the host.
    const std::uint32_t net = htonl(hostOrder);
    std::memcpy(a.bytes.data(), &net, 4);
    return a;
}

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
    // The size test also keeps front() and back() off an empty view. "[]" becomes empty here and
    // is refused by the next line.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    // 45 characters is the longest IPv6 text, six full groups followed by a full dotted quad.
    if (text.empty() || text.size() > 45) return std::nullopt;
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string s(text);
    IpAddress a;
    in_addr v4{};
    // Every IPv6 text has a colon and no dotted quad does, so this alone picks the family.
    if (s.find(':') == std::string::npos) {
        if (::inet_pton(AF_INET, s.c_str(), &v4) != 1) return std::nullopt;
        std::memcpy(a.bytes.data(), &v4, 4);
        return a;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
    if (IsV4Mapped(v6.s6_addr)) {
        std::memcpy(a.bytes.data(), v6.s6_addr + 12, 4);
        return a;
    }
    a.v6 = true;
    std::memcpy(a.bytes.data(), v6.s6_addr, 16);
    return a;
}

std::string FormatIpAddress(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

std::string FormatEndpoint(const IpAddress& address, std::uint16_t port) {
    std::string host = FormatIpAddress(address);
    // Without brackets the port's colon could not be told from those of the address.
    if (address.v6) host = "[" + host + "]";
    return host + ":" + std::to_string(port);
}

std::optional<IpAddress> PeerAddress(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
    // Sockets of other families, such as Unix ones, have no IP address to give.
    if (ss.ss_family != AF_INET && ss.ss_family != AF_INET6) return std::nullopt;
    return FromSockaddr(ss);
}

std::optional<std::string> LocalEndpoint(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return std::nullopt;
    if (ss.ss_family != AF_INET && ss.ss_family != AF_INET6) return std::nullopt;
    const std::uint16_t port = ss.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(ss).sin_port
                                                       : reinterpret_cast<const sockaddr_in6&>(ss).sin6_port;
    return FormatEndpoint(FromSockaddr(ss), ntohs(port));
}

bool IsLoopback(const IpAddress& address) {
    if (!address.v6) return address.bytes[0] == 127;
    static constexpr std::uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(address.bytes.data(), kOne, 16) == 0;
}

bool IsUnspecified(const IpAddress& address) {
    if (!address.v6) return address.bytes[0] == 0;
    return std::all_of(address.bytes.begin(), address.bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool IsLinkLocal(const IpAddress& address) {
    if (!address.v6) return address.bytes[0] == 169 && address.bytes[1] == 254;
    // The mask keeps the top two bits of the second byte, so fe80 to febf match (0xBF & 0xC0 is
    // 0x80) and fec0 does not.
    return address.bytes[0] == 0xFE && (address.bytes[1] & 0xC0) == 0x80;
}

bool InBlock(const IpAddress& address, const IpAddress& block, int prefixBits) {
    if (address.v6 != block.v6 || prefixBits < 0 || prefixBits > (block.v6 ? 128 : 32)) return false;
    const auto whole = static_cast<std::size_t>(prefixBits / 8);
    if (std::memcmp(address.bytes.data(), block.bytes.data(), whole) != 0) return false;
    const int rest = prefixBits % 8;
    // Must come before bytes[whole] is read: a /128 prefix gives whole = 16, one past the end of
    // the array.
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (address.bytes[whole] & mask) == (block.bytes[whole] & mask);
}

std::optional<IpAddress> FromSocketAddress(const void* sockaddrPointer) {
    if (sockaddrPointer == nullptr) return std::nullopt;
    sockaddr_storage ss{};
    sa_family_t family = 0;
    // The family is read first because it decides how many bytes may be copied; the caller's
    // structure can be shorter than sockaddr_storage.
    std::memcpy(&family, static_cast<const char*>(sockaddrPointer) + offsetof(sockaddr, sa_family), sizeof family);
    if (family == AF_INET)
        std::memcpy(&ss, sockaddrPointer, sizeof(sockaddr_in));
    else if (family == AF_INET6)
        std::memcpy(&ss, sockaddrPointer, sizeof(sockaddr_in6));
    else
        return std::nullopt;
    return FromSockaddr(ss);
}

std::vector<IpAddress> HostAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::vector<IpAddress> found;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // ifa_addr can be null or of a non-IP family; both give none and are skipped.
        std::optional<IpAddress> a = FromSocketAddress(i->ifa_addr);
        if (a && std::find(found.begin(), found.end(), *a) == found.end()) found.push_back(*a);
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace platform
