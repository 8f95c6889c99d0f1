#include "testsupport/private_network.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <string>
#include <unistd.h>

namespace testsupport {

namespace {

std::string& Problem() {
    static std::string problem = "the test was not started through the private network main";
    return problem;
}

bool Failed(const char* step, std::string* why) {
    if (why != nullptr) *why = std::string(step) + ": " + std::strerror(errno);
    return false;
}

bool BringUpLoopback(std::string* why) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Failed("socket for lo", why);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    if (ok) {
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    }
    int saved = errno;
    ::close(fd);
    errno = saved;
    return ok || Failed("bringing up lo", why);
}

// The hosts file, written where only this process looks and mounted over
// /etc/hosts; its name is gone once the mount holds it.
bool MountHosts(const std::vector<std::string>& hostNames, std::string* why) {
    std::string text = "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n";
    for (const std::string& name : hostNames) text += "127.0.0.1\t" + name + "\n";
    char path[] = "/tmp/ruv-hosts-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) return Failed("creating the hosts file", why);
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int saved = errno;
    ::fchmod(fd, 0644);
    ::close(fd);
    errno = saved;
    bool ok = written || Failed("writing the hosts file", why);
    if (ok && ::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) ok = Failed("mounting /etc/hosts", why);
    ::unlink(path);
    return ok;
}

bool WriteProcFile(const char* path, const std::string& text, std::string* why) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Failed(path, why);
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int saved = errno;
    ::close(fd);
    errno = saved;
    return written || Failed(path, why);
}

// A user who is not root takes the rights for the network and mount
// namespaces from a user namespace of its own in which it is root, as
// `unshare -r` does; so the tests run for a developer as for CI. Only its own
// user and group are mapped: nothing it does there reaches another user.
bool BecomeRootOfOwnUserNamespace(std::string* why) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) return true;
    if (::unshare(CLONE_NEWUSER) != 0) return Failed("unshare of a user namespace", why);
    return WriteProcFile("/proc/self/setgroups", "deny", why) &&
           WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", why) &&
           WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", why);
}

bool Enter(const std::vector<std::string>& hostNames, std::string* why) {
    if (!BecomeRootOfOwnUserNamespace(why)) return false;
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return Failed("unshare", why);
    // Mounts made from here on stay in this process's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("making / private", why);
    return BringUpLoopback(why) && MountHosts(hostNames, why);
}

}  // namespace

bool EnterPrivateNetwork(const std::vector<std::string>& hostNames, std::string* why) {
    std::string problem;
    bool entered = Enter(hostNames, &problem);
    Problem() = problem;
    if (why != nullptr) *why = problem;
    return entered;
}

const std::string& PrivateNetworkProblem() { return Problem(); }

}  // namespace testsupport
