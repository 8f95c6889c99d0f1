// A network of the test process's own: its own loopback interface (so ports
// 80 and 443 are free to listen on) and its own /etc/hosts naming a few test
// hosts at 127.0.0.1. Child processes (ruv, a browser) inherit both.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The host names the private network of a PRIVATE_NETWORK test resolves to
// 127.0.0.1 (besides localhost).
inline const std::vector<std::string>& PrivateHostNames() {
    static const std::vector<std::string> names = {"tls-origin.test", "www.tls-origin.test", "other.test",
                                                   "plain.test", "xn--wgv71a119e.test"};
    return names;
}

// Moves the process into new network and mount namespaces, brings up "lo"
// and mounts a hosts file mapping `hostNames` (and localhost) over
// /etc/hosts. Call it before any thread starts. False, with `why` set to
// the failing step and its errno text, when the system does not allow it.
bool EnterPrivateNetwork(const std::vector<std::string>& hostNames, std::string* why);

// For tests linked with the private network main: empty once the process
// is inside its private network, else why it is not.
const std::string& PrivateNetworkProblem();

}  // namespace testsupport

// Skips the current test when the process could not enter its private network.
#define RUV_REQUIRE_PRIVATE_NETWORK()                                                        \
    do {                                                                                     \
        if (!::testsupport::PrivateNetworkProblem().empty())                                 \
            GTEST_SKIP() << "no private network: " << ::testsupport::PrivateNetworkProblem(); \
    } while (false)
