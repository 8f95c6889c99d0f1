/*
 * Gives tests throwaway directories, loopback sockets and plain read and write loops over them.
 * The directory types remove their tree on destruction, while the functions that return a bare
 * descriptor leave closing it to the caller. The read helpers wait for readability before each
 * receive, so a silent peer ends them after the idle time instead of blocking for good.
 */
#include "testsupport/support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {
std::string MakeTempDir() {
    // mkdtemp replaces the six X characters in place, so tmpl holds the real path afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "ruvtest.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}
}  // namespace

TempHome::TempHome() : path_(MakeTempDir()) {
    ::setenv("HOME", path_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (path_ + "/.local/state").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
}

TempHome::~TempHome() {
    std::error_code ec;
    // Without owner access the top directory could not be listed or emptied, so a test that took
    // those rights away would leave it behind. The error_code overloads keep the destructor from
    // throwing on filesystem errors.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

TempDir::TempDir() : path_(MakeTempDir()) {}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TcpPair MakeTcpPair(int (*connect)(std::uint16_t port)) {
    platform::Socket listener(platform::ListenLoopback(0, 4));
    if (!listener.valid()) throw std::runtime_error("listen failed");
    TcpPair pair;
    // One thread can do both ends: the kernel completes a loopback connect into the listener's
    // backlog before Accept is called.
    pair.client.reset(connect(platform::LocalPort(listener.get())));
    if (!pair.client.valid()) throw std::runtime_error("connect failed");
    pair.server = platform::Socket(platform::Accept(listener.get()).release());
    if (!pair.server.valid()) throw std::runtime_error("accept failed");
    return pair;
}

int ConnectLoopback(std::uint16_t port) {
    platform::Socket s = platform::NewTcpSocket();
    if (!s.valid() || !platform::ConnectIPv4(s.get(), 0x7F000001, port)) return -1;
    return s.release();
}

bool SocketAddressOf(const std::string& text, std::uint16_t port, sockaddr_storage* ss, socklen_t* length) {
    *ss = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(ss);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        *length = sizeof *v4;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(ss);
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        *length = sizeof *v6;
        return true;
    }
    return false;
}

int ListenAt(const std::string& address, std::uint16_t port, int backlog) {
    sockaddr_storage ss{};
    socklen_t length = 0;
    if (!SocketAddressOf(address, port, &ss, &length)) return -1;
    int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Has to precede bind. Clearing the option lets a socket on "::" take IPv4 clients whatever
    // the system default is.
    if (ss.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), length) != 0 || ::listen(fd, backlog) != 0) {
        // close may overwrite errno, and the caller should see why bind or listen failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        std::optional<std::size_t> n = platform::SendSome(fd, data.data(), data.size());
        if (!n || *n == 0) return false;
        // A send may take only part of the data, so the loop goes on with the rest; empty data
        // succeeds without a send.
        data.remove_prefix(*n);
    }
    return true;
}

std::string ReadAll(int fd, int idleMs) {
    std::string out;
    char buf[8192];
    // The idle time starts afresh for each wait, so a peer that keeps trickling bytes can hold
    // this far longer than idleMs in total.
    while (platform::WaitReadable(fd, idleMs) == platform::Wait::Ready) {
        std::optional<std::size_t> n = platform::Receive(fd, buf, sizeof buf);
        if (!n || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

std::string ReadExactly(int fd, std::size_t n, int idleMs) {
    std::string out;
    char buf[8192];
    while (out.size() < n && platform::WaitReadable(fd, idleMs) == platform::Wait::Ready) {
        // Capped at what is still missing, so bytes beyond n stay in the socket for the next
        // reader. With n = 10000 and a full first read of 8192, the next asks for at most 1808.
        std::size_t want = std::min(sizeof buf, n - out.size());
        std::optional<std::size_t> got = platform::Receive(fd, buf, want);
        if (!got || *got == 0) break;
        out.append(buf, *got);
    }
    return out;
}

// Data still pending is read and thrown away on the way to the end of the stream, so call this
// only once the answer has been taken. A failed receive counts as closed too.
bool PeerClosed(int fd, int idleMs) {
    char buf[256];
    while (platform::WaitReadable(fd, idleMs) == platform::Wait::Ready) {
        std::optional<std::size_t> n = platform::Receive(fd, buf, sizeof buf);
        if (!n || *n == 0) return true;
    }
    return false;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

RuvBuf NewRuvBuf(const char* fontName, int fontSize) {
    return RuvBufStart(fontName, static_cast<int32_t>(std::strlen(fontName)), fontSize);
}

ResponseState NewResponseState(ContentMode mode) { return ResponseStateStart(mode); }

}  // namespace testsupport
