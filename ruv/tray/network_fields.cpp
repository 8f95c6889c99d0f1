/*
 * Checks the text of the network fields and gives back either the value to store or a message for
 * the user. Both address fields run through CheckList, which differs only in the label, the
 * wording and the test for one entry. The send pause goes through ParseDialogNumber and then a
 * range check. Nothing is saved here.
 */
#include "ruv/tray/network_fields.h"

#include <cstdint>

#include "platform/address.h"
#include "platform/text.h"
#include "ruv/engine/access.h"

namespace {

// The store keeps a text of up to 259 units; a longer one would be cut
// mid-entry on saving, so it is refused here.
constexpr std::size_t kStoredUnits = 259;
constexpr std::uint32_t kMaxSendPauseMs = 1000;

bool IsBlock(std::string_view entry) { return ParseAddressBlock(entry).has_value(); }

// An empty value is what marks a refusal; callers test `value`, not `problem`.
CheckedField<std::string> Refused(std::u16string_view label, std::u16string text) {
    return {std::nullopt, std::u16string(label) + u": " + text};
}

// Splits at commas and checks each entry with `good`; an empty text is an
// empty list.
template <class Good>
CheckedField<std::string> CheckList(std::u16string_view label, std::u16string_view text, std::u16string_view what,
                                    Good good) {
    // Stays alive for the whole loop, whose entries are string_views and own no text.
    const std::string all = platform::Utf16ToUtf8(text);
    std::string list;
    for (std::string_view entry : platform::CommaList(all)) {
        if (entry.empty()) return Refused(label, u"an entry between commas is empty.");
        if (!good(entry))
            return Refused(label, u"\"" + platform::Utf8ToUtf16(entry) + u"\" is not " + std::u16string(what) +
                                      platform::Utf8ToUtf16(CommaHint(entry)) + u".");
        // The list is rebuilt rather than copied, so " a , b " would be stored as "a,b".
        if (!list.empty()) list += ',';
        list += entry;
    }
    // Measured on the rebuilt list, so blanks around entries do not count against the limit.
    if (list.size() > kStoredUnits)
        return Refused(label, u"the list is longer than " + platform::Utf8ToUtf16(std::to_string(kStoredUnits)) +
                                  u" characters.");
    return {list, {}};
}

}  // namespace

std::optional<std::uint32_t> ParseDialogNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    std::size_t digitsStart = i;
    std::uint64_t n = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        n = n * 10 + static_cast<std::uint64_t>(text[i] - u'0');
        // Checked after each digit, so `n` is at most 4294967295 before the next multiplication
        // and the 64-bit sum cannot wrap, however many digits follow.
        if (n > 0xFFFFFFFFull) return std::nullopt;
        ++i;
    }
    // No digit was read: the text is empty, blank, or starts with something else, such as the sign
    // in "-1".
    if (i == digitsStart) return std::nullopt;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    // Something follows the number: in "5 0" the blank is skipped and the "0" is left over.
    if (i != text.size()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

CheckedField<std::string> CheckListenAddress(std::u16string_view text) {
    constexpr std::u16string_view kLabel = u"Listen Address";
    CheckedField<std::string> c = CheckList(kLabel, text, u"an IPv4 or IPv6 address",
                                            [](std::string_view e) { return platform::ParseIpAddress(e).has_value(); });
    // Empty entries are refused earlier, so an empty list here means the text was empty or blank.
    // A refusal from CheckList passes through with its own message.
    if (c.value && c.value->empty()) return Refused(kLabel, u"give at least one address.");
    return c;
}

CheckedField<std::string> CheckAllowedClients(std::u16string_view text) {
    return CheckList(u"Allowed Clients", text, u"an IPv4 or IPv6 address or address/bits block", IsBlock);
}

CheckedField<int> CheckSendPause(std::u16string_view text) {
    std::optional<std::uint32_t> n = ParseDialogNumber(text);
    // The limit also makes the cast to int lossless. Text that is no number and a number above
    // 1000 share the message below.
    if (n && *n <= kMaxSendPauseMs) return {static_cast<int>(*n), {}};
    return {std::nullopt, u"Send Pause: \"" + std::u16string(text) + u"\" is not a number of milliseconds from 0 to " +
                              platform::Utf8ToUtf16(std::to_string(kMaxSendPauseMs)) + u"."};
}
