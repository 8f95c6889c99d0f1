// Text work of the local file server: the request path's decoding, the two
// escaped forms a file name takes in a listing, and the multibyte form of
// formatted text within its working area.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fileserver {

// Decodes "%20" to a space, and the four forms a listing writes into its
// links, "%22" '"', "%26" '&', "%3C" '<' and "%3E" '>' (hex letters in
// either case), so every listed name links to itself. Every other percent
// sequence stays as it is. The result is never longer than `path`.
std::u16string DecodeLocalPath(std::u16string_view path);

// The text as HTML shows it: '<', '>', '&' and '"' as entities.
std::u16string EntityForm(std::u16string_view text);

// A file name as a link target: ' ', '"', '&', '<' and '>' percent-encoded.
std::u16string LinkForm(std::u16string_view name);

// True when `text` and its terminator fit `room` UTF-16 units.
constexpr bool FitsWide(std::u16string_view text, std::size_t room) { return text.size() < room; }

// The UTF-8 form of `text` when the text fits `wideRoom` units and its
// UTF-8 form `byteRoom` bytes (terminators included); nothing otherwise.
std::optional<std::string> Multibyte(std::u16string_view text, std::size_t wideRoom, std::size_t byteRoom);

// Decimal digits of `value` as wide text.
std::u16string WideDecimal(unsigned long long value);

}  // namespace fileserver
