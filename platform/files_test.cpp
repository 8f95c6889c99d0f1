// Files, directory scans and the peer's owner, on real files and sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dir_scan.h"
#include "platform/file.h"
#include "platform/peer_owner.h"
#include "platform/text.h"
#include "testsupport/peers.h"
#include "testsupport/support.h"

namespace {
std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16(s); }

// Each refusal has to show at opening, through isOpen(), since a caller that got as far as reading
// could already be stuck.
TEST(File, OnlyRegularFilesOpen) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() + "/f", "abc");
    ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);

    platform::File f = platform::File::OpenForReading(Wide(dir.path() + "/f"));
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(f.size(), 3u);
    // Larger than the file, so the first read comes back short with 3 bytes and the second has
    // only the end of the file to report, as 0.
    unsigned char buf[8];
    EXPECT_EQ(f.Read(buf), 3u);
    EXPECT_EQ(f.Read(buf), 0u);

    // A pipe would wait for a writer forever; a directory is no file.
    EXPECT_FALSE(platform::File::OpenForReading(Wide(dir.path() + "/fifo")).isOpen());
    EXPECT_FALSE(platform::File::OpenForReading(Wide(dir.path())).isOpen());
    EXPECT_FALSE(platform::File::OpenForReading(Wide(dir.path() + "/missing")).isOpen());
    // A device can be opened like a file but never runs out of bytes, so a reader waiting for its
    // end would not finish.
    EXPECT_FALSE(platform::File::OpenForReading(u"/dev/zero").isOpen());
}

TEST(DirScan, YieldsEveryEntryButDotAndDotDot) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.path() + "/file", "12345");
    ::mkdir((dir.path() + "/sub").c_str(), 0700);
    ::symlink("sub", (dir.path() + "/link").c_str());
    ::symlink("nowhere", (dir.path() + "/dangling").c_str());

    // Given with a trailing slash here and without one for the empty directory below; both
    // spellings must open.
    platform::DirScan scan(Wide(dir.path() + "/"));
    ASSERT_TRUE(scan.opened());
    // Directory order is up to the file system, so the entries are gathered in a set and compared
    // as a whole after the scan.
    std::set<std::pair<std::u16string, bool>> got;
    platform::DirEntry e;
    while (scan.Next(&e)) {
        got.insert({e.name, e.isDirectory});
        if (e.name == u"file") {
            EXPECT_EQ(e.size, 5u);
        }
    }
    // A false from Next ends the loop but does not show whether the scan got to the end, so
    // failed() is asked as well.
    EXPECT_FALSE(scan.failed());
    // Links are judged by their targets: link leads to sub and counts as a directory, while
    // dangling leads nowhere and is still listed, as a non-directory.
    std::set<std::pair<std::u16string, bool>> expected = {
        {u"file", false}, {u"sub", true}, {u"link", true}, {u"dangling", false}};
    EXPECT_EQ(got, expected);

    platform::DirScan empty(Wide(dir.path() + "/sub"));
    ASSERT_TRUE(empty.opened());
    EXPECT_FALSE(empty.Next(&e));
    EXPECT_FALSE(empty.failed());

    EXPECT_FALSE(platform::DirScan(Wide(dir.path() + "/missing/")).opened());
    EXPECT_FALSE(platform::DirScan(Wide(dir.path() + "/file/")).opened());
}

int ConnectMappedIPv6(std::uint16_t port) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    ::inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Ends both sides at once, so neither close waits for the other.
void End(testsupport::TcpPair& pair) {
    ::shutdown(pair.server.get(), SHUT_WR);
    pair.client.reset();
    pair.server.reset();
}

TEST(PeerIsSameUser, FindsThePeersSocketInTheKernelTables) {
    auto own = testsupport::MakeTcpPair();
    EXPECT_TRUE(platform::PeerIsSameUser(own.server.get()));
    // The client end's peer is the accepted socket, ours as well.
    EXPECT_TRUE(platform::PeerIsSameUser(own.client.get()));
    End(own);

    // The peer's socket is an IPv6 one here, so its owner is found only if the mapped form of the
    // addresses is tried too.
    auto mapped = testsupport::MakeTcpPair(ConnectMappedIPv6);
    EXPECT_TRUE(platform::PeerIsSameUser(mapped.server.get()));
    End(mapped);

    // getsockname fails on a bad descriptor, and a peer that cannot be determined counts as a
    // stranger.
    EXPECT_FALSE(platform::PeerIsSameUser(-1));

    if (::getuid() != 0) GTEST_SKIP() << "another user's socket needs root to make";
    auto nobody = testsupport::MakeTcpPair(
        [](std::uint16_t port) { return testsupport::ConnectLoopbackAsUser(65534, 65534, port); });
    EXPECT_FALSE(platform::PeerIsSameUser(nobody.server.get()));
    End(nobody);
}

// The kernel's own answer for one 4-tuple, as PeerIsSameUser asks it: the
// owner of each end of a loopback pair (IPv4, and IPv6 with a mapped
// address), none for a 4-tuple no socket has, and another user's socket as
// that user's.
TEST(AskSocketOwner, NamesTheOwnerOfExactlyThatSocket) {
    // Gives one end of a connection in host byte order, as Endpoint holds it. It is called on the
    // server's descriptor throughout, because the mapped pair's client is an AF_INET6 socket whose
    // address does not fit a sockaddr_in.
    auto ends = [](int fd, bool peer) {
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        if (peer) ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        else ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        return platform::Endpoint{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
    };
    auto own = testsupport::MakeTcpPair();
    const platform::Endpoint server = ends(own.server.get(), false), client = ends(own.server.get(), true);
    // The socket asked about is the one whose local address comes first, so the client's end leads
    // here; the swapped call below names the accepted socket.
    const platform::SocketOwner clientSide = platform::AskSocketOwner(client, server);
    ASSERT_TRUE(clientSide.asked) << "no sock_diag netlink socket";
    EXPECT_EQ(clientSide.uid, ::getuid());
    EXPECT_EQ(platform::AskSocketOwner(server, client).uid, ::getuid());
    // One port or one address off must find no owner: LookUp compares the whole id in the answer
    // with the one it asked for, so a near match does not count.
    EXPECT_FALSE(platform::AskSocketOwner(client, {server.addr, static_cast<std::uint16_t>(server.port + 1)}).uid);
    EXPECT_FALSE(platform::AskSocketOwner({0x7F000002, client.port}, server).uid);
    End(own);

    auto mapped = testsupport::MakeTcpPair(ConnectMappedIPv6);
    EXPECT_EQ(platform::AskSocketOwner(ends(mapped.server.get(), true), ends(mapped.server.get(), false)).uid,
              ::getuid());
    End(mapped);

    if (::getuid() != 0) GTEST_SKIP() << "another user's socket needs root to make";
    auto nobody = testsupport::MakeTcpPair(
        [](std::uint16_t port) { return testsupport::ConnectLoopbackAsUser(65534, 65534, port); });
    EXPECT_EQ(platform::AskSocketOwner(ends(nobody.server.get(), true), ends(nobody.server.get(), false)).uid,
              65534u);
    EXPECT_FALSE(platform::PeerIsSameUser(nobody.server.get()));
    End(nobody);
}

// Lines as a little-endian kernel writes them.
TEST(TcpLineOwner, ReadsTheOwnerOfTheMatchingLine) {
    platform::Endpoint local{0x7F000001, 0xC350};
    platform::Endpoint remote{0x7F000001, 8000};
    const std::string v4 =
        "   3: 0100007F:C350 0100007F:1F40 01 00000000:00000000 00:00000000 00000000  1000        0 4242 1";
    // Counting from 0, the line number is field 0, the two addresses are fields 1 and 2, and the
    // uid 1000 is field 7.
    EXPECT_EQ(platform::TcpLineOwner(v4, local, remote), 1000u);
    // Each end of a loopback connection has its own line, so swapped ends must not match this one.
    EXPECT_FALSE(platform::TcpLineOwner(v4, remote, local));
    EXPECT_FALSE(platform::TcpLineOwner(v4, {0x7F000002, 0xC350}, remote));
    const std::string mapped =
        "   0: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:1F40 01 "
        "00000000:00000000 00:00000000 00000000    33        0 99 1";
    EXPECT_EQ(platform::TcpLineOwner(mapped, local, remote), 33u);
    // The heading's second word has no colon, so it fails as an address before a uid is looked
    // for.
    EXPECT_FALSE(platform::TcpLineOwner("  sl  local_address rem_address   st", local, remote));
    // Both addresses match, but the line stops after field 6, and an empty uid field must give no
    // owner instead of uid 0.
    EXPECT_FALSE(platform::TcpLineOwner("   3: 0100007F:C350 0100007F:1F40 01 x x x", local, remote));
}

}  // namespace
