// A small home network beside the private network of a PRIVATE_NETWORK
// test: a second network namespace, "lan", joined to the test's own by a
// veth pair. The test's side is the machine Ruv runs on; the lan side holds
// the machines around it. Traffic never leaves the two namespaces.
//
//   this side ("vh"): 10.77.0.1/24, fd77::1/64, 169.254.77.1/16
//   lan side  ("vl"): 10.77.0.2/24 and fd77::2/64 (a machine of the home
//                     network), 10.77.0.3/24 (a stranger on the same wire)
//
// Use: RUV_REQUIRE_LAN(); at the start of a test, then ConnectFromLan or
// ExchangeFromLan to reach a listener on this side from a lan address, and
// ListenInLan for a server on the lan that this side reaches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace testsupport {

inline constexpr const char* kLanHostV4 = "10.77.0.1";
inline constexpr const char* kLanHostV6 = "fd77::1";
inline constexpr const char* kLanHostLinkLocal = "169.254.77.1";
inline constexpr const char* kLanClientV4 = "10.77.0.2";
inline constexpr const char* kLanClientV6 = "fd77::2";
inline constexpr const char* kLanStrangerV4 = "10.77.0.3";

// A way a URL can name this machine, and how the Forbidden page shows it
// (with the address it resolves to where that differs): what a LAN client
// must never get through to.
struct HostSpelling {
    std::string host;   // as the URL writes it, without the port
    std::string shown;  // in the 403 page
};
inline const std::vector<HostSpelling>& SpellingsOfThisMachine() {
    static const std::vector<HostSpelling> spellings = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.1", "127.1 (127.0.0.1)"},
        {"0x7f.1", "0x7f.1 (127.0.0.1)"},
        {"2130706433", "2130706433 (127.0.0.1)"},
        {"0.0.0.0", "0.0.0.0"},
        {"[::]", "[::]"},
        {"[::1]", "[::1]"},
        {"[::ffff:127.0.0.1]", "[::ffff:127.0.0.1] (127.0.0.1)"},
        {"tls-origin.test", "tls-origin.test (127.0.0.1)"},
        {kLanHostV4, kLanHostV4},
        {"[fd77::1]", "[fd77::1]"},
        {kLanHostLinkLocal, kLanHostLinkLocal},
    };
    return spellings;
}

// Sets the network up, once per process (later calls give the first
// answer). Needs the process to be inside its private network already
// (`ip`, from iproute2, does the work). False, with `why` set to the step
// that failed and what it said, when the machine does not allow it.
bool SetUpLan(std::string* why = nullptr);

// Empty once the network is up (setting it up if need be), else why not.
const std::string& LanProblem();

// A TCP connection made from the lan namespace to address:port (IPv4 or
// IPv6 text, without brackets), bound to `source` (a lan address) when it is
// not empty. The socket stays in the lan namespace and works from any
// thread. Not valid when it could not be made (errno then tells why).
platform::Socket ConnectFromLan(const std::string& address, std::uint16_t port, const std::string& source = "");

// A listening TCP socket made in the lan namespace on address:port (port 0
// picks a free one; platform::LocalPort tells which): a machine of the home
// network, for testsupport::Origin's constructor that takes a listener.
// Not valid when it could not be made.
platform::Socket ListenInLan(const std::string& address, std::uint16_t port = 0);

// Sends `request` over such a connection and returns everything the peer
// sends until it closes (or goes quiet for `idleMs`); `closed` tells whether
// it closed. Throws std::runtime_error when it cannot connect.
std::string ExchangeFromLan(const std::string& address, std::uint16_t port, std::string_view request,
                            const std::string& source = "", bool* closed = nullptr, int idleMs = 5000);

}  // namespace testsupport

// Skips the current test, with the reason, when the LAN cannot be set up.
#define RUV_REQUIRE_LAN()                                                               \
    do {                                                                                \
        if (!::testsupport::LanProblem().empty())                                       \
            GTEST_SKIP() << "no test LAN: " << ::testsupport::LanProblem();             \
    } while (false)
