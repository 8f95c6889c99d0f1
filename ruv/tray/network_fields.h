// The options dialog's network fields as OK reads them: the listen
// addresses, the allowed clients and the send pause, each checked before
// anything is taken, with a message that names the entry at fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

template <class T>
struct CheckedField {
    std::optional<T> value;  // as stored; none when the text is refused
    std::u16string problem;  // then what the message box says
};

// szListenAddress: one or more IPv4 or IPv6 addresses, comma-separated. The
// stored list drops the blanks around each entry.
// An unsigned decimal number with blanks around it, as a dialog reads one;
// none for anything else (or a number beyond 32 bits).
std::optional<std::uint32_t> ParseDialogNumber(std::u16string_view text);

CheckedField<std::string> CheckListenAddress(std::u16string_view text);

// szAllowedClients: addresses or blocks ("address/bits", 0 to 32 bits for
// IPv4, 0 to 128 for IPv6), comma-separated; empty for loopback alone.
CheckedField<std::string> CheckAllowedClients(std::u16string_view text);

// iSendPauseMs: a number from 0 to 1000, blanks around it allowed.
CheckedField<int> CheckSendPause(std::u16string_view text);
