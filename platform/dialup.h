// Dial-up entries: on this host, NetworkManager's connection profiles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// As many entries as the enumeration buffer holds (3072 bytes of 48-byte
// records): a longer list is a failed enumeration.
constexpr std::size_t kMaxDialUpEntries = 64;

// The connection names, in NetworkManager's order. False when they cannot
// be listed: nmcli is missing or fails, or there are more than 64.
bool EnumDialUpEntries(std::vector<std::u16string>* names);

// Brings the named connection up ("nmcli connection up id NAME") without
// waiting for it. False when nmcli could not be started.
bool DialConnection(std::u16string_view name);

// The names in nmcli's terse output (one per line, ":" and "\" escaped).
std::vector<std::u16string> ParseTerseNames(std::string_view output);

}  // namespace platform
