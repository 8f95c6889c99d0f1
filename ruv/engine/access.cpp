#include "ruv/engine/access.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "platform/socket.h"
#include "platform/text.h"
#include "ruv/engine/service_settings.h"

std::optional<AddressBlock> ParseAddressBlock(std::string_view entry) {
    const std::size_t slash = entry.find('/');
    std::optional<platform::IpAddress> base = platform::ParseIpAddress(entry.substr(0, slash));
    if (!base) return std::nullopt;
    const int most = base->v6 ? 128 : 32;
    // A bare address gets the full prefix length, so the block holds just that address.
    if (slash == std::string_view::npos) return AddressBlock{*base, most};
    const std::string_view digits = entry.substr(slash + 1);
    int bits = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
    // from_chars stops at the first character it cannot use, so the end test rejects "24x"; the
    // range test rejects "-1", and "/33" on an IPv4 base.
    if (digits.empty() || digits.size() > 3 || error != std::errc() || end != digits.data() + digits.size() ||
        bits < 0 || bits > most)
        return std::nullopt;
    return AddressBlock{*base, bits};
}

std::string CommaHint(std::string_view entry) {
    std::string list;
    bool split = false, gap = false;
    for (char c : entry) {
        if (c == ';' || c == ' ' || c == '\t') {
            gap = true;
            continue;
        }
        if (gap && !list.empty()) {
            list += ", ";
            split = true;
        }
        gap = false;
        list += c;
    }
    if (!split) return {};
    return " (separate addresses with commas: \"" + list + "\")";
}

std::vector<AddressBlock> ParseAllowedClients(std::string_view text, std::string_view value) {
    std::vector<AddressBlock> blocks;
    for (std::string_view entry : platform::CommaList(text)) {
        if (entry.empty()) continue;
        if (std::optional<AddressBlock> block = ParseAddressBlock(entry))
            blocks.push_back(*block);
        else
            ReportSettingProblem(std::string(value) + ": \"" + std::string(entry) +
                                 "\" is not an address or CIDR block; it is ignored" + CommaHint(entry));
    }
    return blocks;
}

bool ClientAllowed(const platform::IpAddress& peer, const std::vector<AddressBlock>& allowed) {
    // Tested before the list, so an empty or broken list never locks out the local user.
    if (platform::IsLoopback(peer)) return true;
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const AddressBlock& b) { return platform::InBlock(peer, b.base, b.prefixBits); });
}

ClientPeer ClientPeer::Of(int socket) {
    return {platform::PeerAddress(socket)};
}

bool ClientPeer::local() const { return address && platform::IsLoopback(*address); }

std::string ClientPeer::Text(std::string_view unknown) const {
    return address ? platform::FormatIpAddress(*address) : std::string(unknown);
}

bool ClientAllowedNow(const ClientPeer& peer) {
    return peer.address && ClientAllowed(*peer.address, ParseAllowedClients(CopyServiceSettings().allowedClients));
}

bool IsHostDestination(const platform::IpAddress& destination) {
    return platform::IsUnspecified(destination) || platform::IsLinkLocal(destination) ||
           platform::IsHostAddress(destination);
}
