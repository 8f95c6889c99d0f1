#include "platform/peer_owner.h"

#include <arpa/inet.h>
#include <charconv>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr const char* kTcpTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};

// Whitespace-separated field `index` of `line`, or empty.
std::string_view Field(std::string_view line, int index) {
    std::size_t pos = 0;
    for (int i = 0;; ++i) {
        pos = line.find_first_not_of(" \t", pos);
        if (pos == std::string_view::npos) return {};
        std::size_t end = line.find_first_of(" \t", pos);
        if (end == std::string_view::npos) end = line.size();
        if (i == index) return line.substr(pos, end - pos);
        pos = end;
    }
}

bool ParseHex(std::string_view text, std::uint32_t* value) {
    if (text.empty() || text.size() > 8) return false;
    auto r = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The kernel writes each 32-bit word of an address as it lies in memory
// (network order) printed as a native integer, and the port in host order.
bool Matches(std::string_view field, Endpoint want) {
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view addr = field.substr(0, colon);
    std::uint32_t port = 0;
    if (!ParseHex(field.substr(colon + 1), &port) || port != want.port) return false;
    std::uint32_t words[4] = {};
    if (addr.size() == 8) return ParseHex(addr, &words[0]) && words[0] == htonl(want.addr);
    if (addr.size() != 32) return false;
    for (int i = 0; i < 4; ++i)
        if (!ParseHex(addr.substr(static_cast<std::size_t>(i) * 8, 8), &words[i])) return false;
    // Only the IPv4-mapped form ::ffff:a.b.c.d can be an IPv4 peer.
    return words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFFu) && words[3] == htonl(want.addr);
}

// Our own end of `fd`, or with `peer` the other end.
bool SocketEnd(int fd, Endpoint* end, bool peer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    if (r != 0 || sa.sin_family != AF_INET) return false;
    end->addr = ntohl(sa.sin_addr.s_addr);
    end->port = ntohs(sa.sin_port);
    return true;
}
}  // namespace

std::optional<std::uint32_t> TcpLineOwner(std::string_view line, Endpoint local, Endpoint remote) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    if (!Matches(Field(line, 1), local) || !Matches(Field(line, 2), remote)) return std::nullopt;
    std::string_view uidText = Field(line, 7);
    std::uint32_t uid = 0;
    auto r = std::from_chars(uidText.data(), uidText.data() + uidText.size(), uid);
    if (uidText.empty() || r.ec != std::errc() || r.ptr != uidText.data() + uidText.size()) return std::nullopt;
    return uid;
}

bool PeerIsSameUser(int fd) {
    Endpoint us, them;
    if (!SocketEnd(fd, &us, false) || !SocketEnd(fd, &them, true)) return false;
    for (const char* table : kTcpTables) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column heading
        while (std::getline(in, line)) {
            // The peer's socket has the peer's end as its local address.
            if (auto owner = TcpLineOwner(line, them, us)) return *owner == ::getuid();
        }
    }
    return false;
}

}  // namespace platform
