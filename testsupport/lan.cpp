/*
 * Builds a second network namespace joined to this one by a veth pair, and makes sockets that
 * belong to it. Once runs Build a single time per process and keeps its outcome, which SetUpLan
 * and LanProblem report. ConnectFromLan and ListenInLan both go through InLan, which has a
 * short-lived thread enter the namespace and create the socket, so the caller's thread stays where
 * it was. Errors travel back from that thread in a variable and end up in the caller's errno.
 */
#include "testsupport/lan.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testsupport/private_network.h"
#include "testsupport/process.h"
#include "testsupport/support.h"

namespace testsupport {

namespace {

constexpr const char* kNetnsDir = "/run/netns";
constexpr const char* kLanNetns = "/run/netns/lan";

// Runs `ip` with `args`; false with the command and its words in `why`.
bool Ip(const std::vector<std::string>& args, std::string* why) {
    std::string command = "ip";
    for (const std::string& a : args) command += " " + a;
    try {
        ProcessSetup setup;
        setup.path = "ip";
        setup.args = args;
        Process ip(setup);
        std::optional<int> code = ip.ExitCode();
        ip.DrainStderr();
        // An empty code, from a program that did not end, compares unequal to 0 and so counts as a
        // failure.
        if (code == 0) return true;
        *why = command + ": " + (code ? "exit " + std::to_string(*code) : "did not end") + " " + ip.stderrText();
    } catch (const std::exception& e) {
        *why = command + ": " + e.what();
    }
    return false;
}

bool Build(std::string* why) {
    // Checked before anything is changed, since the mounts and links below act on whatever
    // namespaces the process is in.
    if (!PrivateNetworkProblem().empty()) {
        *why = "no private network: " + PrivateNetworkProblem();
        return false;
    }
    // A directory of our own for the namespace's name: parallel tests (each
    // in its own mount namespace) must not meet in the system's /run/netns.
    ::mkdir("/run", 0755);
    if (::mkdir(kNetnsDir, 0755) != 0 && errno != EEXIST) {
        // Root of a user namespace of its own only (a developer's run), the
        // test may not make it in the system's /run: a /run of its own then.
        const bool denied = errno == EACCES || errno == EPERM;
        // The fresh tmpfs hides the system's /run, so the directory has to be made again inside
        // it. errno then holds the error of the last call that failed.
        if (!denied || ::mount("ruv-run", "/run", "tmpfs", 0, "mode=0755") != 0 || ::mkdir(kNetnsDir, 0755) != 0) {
            *why = std::string("creating /run/netns: ") + std::strerror(errno);
            return false;
        }
    }
    if (::mount("ruv-lan", kNetnsDir, "tmpfs", 0, "mode=0755") != 0) {
        *why = std::string("mounting a tmpfs on /run/netns: ") + std::strerror(errno);
        return false;
    }
    // Order matters: the namespace must exist before the veth peer can be placed in it, and the
    // pair before its ends get addresses. The words "-n lan" make ip act inside the namespace, and
    // nodad lets the IPv6 addresses be used at once, without waiting for duplicate address
    // detection.
    const std::vector<std::vector<std::string>> steps = {
        {"netns", "add", "lan"},
        {"link", "add", "vh", "type", "veth", "peer", "name", "vl", "netns", "lan"},
        {"addr", "add", "10.77.0.1/24", "dev", "vh"},
        {"addr", "add", "169.254.77.1/16", "dev", "vh"},
        {"-6", "addr", "add", "fd77::1/64", "dev", "vh", "nodad"},
        {"link", "set", "vh", "up"},
        {"-n", "lan", "link", "set", "lo", "up"},
        {"-n", "lan", "addr", "add", "10.77.0.2/24", "dev", "vl"},
        {"-n", "lan", "addr", "add", "10.77.0.3/24", "dev", "vl"},
        {"-n", "lan", "-6", "addr", "add", "fd77::2/64", "dev", "vl", "nodad"},
        {"-n", "lan", "link", "set", "vl", "up"},
    };
    for (const std::vector<std::string>& step : steps)
        if (!Ip(step, why)) return false;
    return true;
}

struct Outcome {
    bool up = false;
    std::string problem;
};

// A failed build is remembered too and not tried again; a second run would meet the half-made
// network of the first.
const Outcome& Once() {
    static std::once_flag flag;
    static Outcome outcome;
    std::call_once(flag, [] { outcome.up = Build(&outcome.problem); });
    return outcome;
}

// setns moves only the calling thread, so this belongs on a thread that ends soon after; nothing
// here switches back.
bool EnterLan(int* error) {
    int ns = ::open(kLanNetns, O_RDONLY | O_CLOEXEC);
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        *error = errno;
        if (ns >= 0) ::close(ns);
        return false;
    }
    ::close(ns);
    return true;
}

int ConnectInLan(const std::string& address, std::uint16_t port, const std::string& source, int* error) {
    if (!EnterLan(error)) return -1;
    sockaddr_storage to{};
    socklen_t toLength = 0;
    if (!SocketAddressOf(address, port, &to, &toLength)) {
        *error = EINVAL;
        return -1;
    }
    int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    sockaddr_storage from{};
    socklen_t fromLength = 0;
    bool ok = true;
    // Port 0 lets the system choose the source port. A source of another address family than the
    // target is refused here, before bind.
    if (!source.empty())
        ok = SocketAddressOf(source, 0, &from, &fromLength) && from.ss_family == to.ss_family &&
             ::bind(fd, reinterpret_cast<sockaddr*>(&from), fromLength) == 0;
    ok = ok && ::connect(fd, reinterpret_cast<sockaddr*>(&to), toLength) == 0;
    // A family mismatch sets no errno, so EINVAL is reported when it is still 0.
    if (!ok) {
        *error = errno != 0 ? errno : EINVAL;
        ::close(fd);
        return -1;
    }
    return fd;
}

int ListenInLanThread(const std::string& address, std::uint16_t port, int* error) {
    if (!EnterLan(error)) return -1;
    int fd = ListenAt(address, port, 16);
    if (fd < 0) *error = errno;
    return fd;
}

// Makes the socket on a thread of its own, which enters the lan namespace:
// the socket belongs to that namespace from then on, wherever it is used.
template <class Make>
platform::Socket InLan(Make make) {
    if (!SetUpLan()) {
        errno = ENETUNREACH;
        return platform::Socket();
    }
    int fd = -1;
    int error = 0;
    // The immediate join keeps the captured references valid for the thread's whole life. errno is
    // per thread, hence the copy through error.
    std::thread([&] { fd = make(&error); }).join();
    if (fd < 0) errno = error;
    return platform::Socket(fd);
}

}  // namespace

bool SetUpLan(std::string* why) {
    const Outcome& o = Once();
    if (why != nullptr) *why = o.problem;
    return o.up;
}

const std::string& LanProblem() { return Once().problem; }

platform::Socket ConnectFromLan(const std::string& address, std::uint16_t port, const std::string& source) {
    return InLan([&](int* error) { return ConnectInLan(address, port, source, error); });
}

platform::Socket ListenInLan(const std::string& address, std::uint16_t port) {
    return InLan([&](int* error) { return ListenInLanThread(address, port, error); });
}

std::string ExchangeFromLan(const std::string& address, std::uint16_t port, std::string_view request,
                            const std::string& source, bool* closed, int idleMs) {
    platform::Socket peer = ConnectFromLan(address, port, source);
    if (!peer.valid())
        throw std::runtime_error("no connection from the lan to " + address + ": " + std::strerror(errno));
    if (!WriteAll(peer.get(), request)) throw std::runtime_error("the request did not go to " + address);
    std::string answer = ReadAll(peer.get(), idleMs);
    // ReadAll returns both when the peer closes and when it goes quiet, so closing is asked
    // separately.
    if (closed != nullptr) *closed = PeerClosed(peer.get(), 100);
    return answer;
}

}  // namespace testsupport
