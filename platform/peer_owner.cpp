#include "platform/peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/fd.h"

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

// The address of `end` as inet_diag_sockid holds it: IPv4 in the first
// word, or the whole IPv4-mapped IPv6 address.
void PutAddress(__be32 (&words)[4], Endpoint end, bool mapped) {
    std::memset(words, 0, sizeof words);
    if (mapped) {
        words[2] = htonl(0xFFFFu);
        words[3] = htonl(end.addr);
    } else {
        words[0] = htonl(end.addr);
    }
}

bool SameSocket(const inet_diag_sockid& a, const inet_diag_sockid& b) {
    return a.idiag_sport == b.idiag_sport && a.idiag_dport == b.idiag_dport &&
           std::memcmp(a.idiag_src, b.idiag_src, sizeof a.idiag_src) == 0 &&
           std::memcmp(a.idiag_dst, b.idiag_dst, sizeof a.idiag_dst) == 0;
}

// One exact lookup (no dump) on the open sock_diag socket `nl`: the owner
// of the socket with `id` in `family`, or nothing.
std::optional<std::uint32_t> LookUp(int nl, std::uint8_t family, const inet_diag_sockid& id) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.header.nlmsg_seq = family;
    ask.request.sdiag_family = family;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id = id;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof ask))
        return std::nullopt;
    // The answer is one message: the socket, or an error (ENOENT: none).
    alignas(nlmsghdr) char answer[1024];
    ssize_t got = 0;
    do {
        got = ::recv(nl, answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::nullopt;
    auto length = static_cast<unsigned>(got);
    for (auto* m = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(m, length); m = NLMSG_NEXT(m, length)) {
        if (m->nlmsg_type != SOCK_DIAG_BY_FAMILY || m->nlmsg_seq != family) continue;
        if (m->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
        inet_diag_msg found;
        std::memcpy(&found, NLMSG_DATA(m), sizeof found);
        if (SameSocket(found.id, id)) return found.idiag_uid;
    }
    return std::nullopt;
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

SocketOwner AskSocketOwner(Endpoint local, Endpoint remote) {
    Fd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!nl.valid()) return {};
    // A kernel that never answers must not hold the browser's thread.
    const timeval wait{1, 0};
    ::setsockopt(nl.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (const bool mapped : {false, true}) {
        inet_diag_sockid id{};
        id.idiag_sport = htons(local.port);
        id.idiag_dport = htons(remote.port);
        PutAddress(id.idiag_src, local, mapped);
        PutAddress(id.idiag_dst, remote, mapped);
        id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        if (auto uid = LookUp(nl.get(), mapped ? AF_INET6 : AF_INET, id)) return {true, uid};
    }
    return {true, std::nullopt};
}

bool PeerIsSameUser(int fd) {
    Endpoint us, them;
    if (!SocketEnd(fd, &us, false) || !SocketEnd(fd, &them, true)) return false;
    // The peer's socket has the peer's end as its local address. A kernel
    // without inet_diag answers "no such socket" too, so only a found owner
    // settles it; otherwise the tables are read.
    if (const SocketOwner owner = AskSocketOwner(them, us); owner.asked && owner.uid) return *owner.uid == ::getuid();
    for (const char* table : kTcpTables) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column heading
        while (std::getline(in, line)) {
            if (auto owner = TcpLineOwner(line, them, us)) return *owner == ::getuid();
        }
    }
    return false;
}

}  // namespace platform
