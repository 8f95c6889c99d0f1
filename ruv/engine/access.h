// Who may use Ruv, and where Ruv takes nobody but the machine's own user:
// a client not on loopback must be named in szAllowedClients, and is never
// connected to this machine itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address.h"

// One entry of szAllowedClients: an address, or a CIDR block.
struct AddressBlock {
    platform::IpAddress base;
    int prefixBits = 0;
};

// One entry: "10.0.0.7", "192.168.1.0/24", "fd00::/8", "[fd00::1]"; none
// when it is neither an address nor a block.
std::optional<AddressBlock> ParseAddressBlock(std::string_view entry);

// szAllowedClients: comma-separated addresses and blocks ("10.0.0.7",
// "192.168.1.0/24", "fd00::/8", "[fd00::1]"). An entry that is neither is
// reported once and left out, so the list never allows more than it says.
// `value` begins the report's line (a profile's szClients names itself).
std::vector<AddressBlock> ParseAllowedClients(std::string_view text, std::string_view value = "szAllowedClients");

// For a list entry that is no address because the addresses in it are
// separated by ';' or blanks ("127.0.0.1;::1"): " (separate addresses with
// commas: \"127.0.0.1, ::1\")", the entry written as a list. Else "".
std::string CommaHint(std::string_view entry);

// Loopback always; any other client only when a block of `allowed` holds it.
bool ClientAllowed(const platform::IpAddress& peer, const std::vector<AddressBlock>& allowed);

// The browser at the other end of one connection, as its socket names it
// once, at the connect: every later question about it reads this.
struct ClientPeer {
    std::optional<platform::IpAddress> address;  // none when the socket could not say

    static ClientPeer Of(int socket);
    // On loopback: the machine's own user.
    bool local() const;
    // The address for a page or the log, or `unknown` when there is none.
    std::string Text(std::string_view unknown) const;
};

// The client per the settings now; an unknown peer is not.
bool ClientAllowedNow(const ClientPeer& peer);

// A destination that would lead a client from elsewhere into this machine:
// loopback, the unspecified addresses, link-local, or an address of one of
// its interfaces.
bool IsHostDestination(const platform::IpAddress& destination);
