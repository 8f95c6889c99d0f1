// The ways a character that is not ASCII is written, by where it stands
// (markup.h): each writes at most kEscapeMax ASCII bytes to `to` and
// answers how many.
#pragma once

#include <cstdint>
#include <string_view>

#include "packs/frame/markup.h"

namespace packframe {

// The angle brackets of plain text.
inline constexpr std::string_view kLessThan = "&lt;";
inline constexpr std::string_view kGreaterThan = "&gt;";

inline constexpr int kEscapeMax = 12;  // "\uD83D\uDE00" and "%F0%9F%98%80"

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// "&#N;", N the code point in decimal: "&#134071;", never surrogate halves.
inline int DecimalReference(char32_t cp, char* to) {
    char digits[8];
    int count = 0;
    uint32_t value = cp;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    to[0] = '&';
    to[1] = '#';
    int n = 2;
    while (count > 0) to[n++] = digits[--count];
    to[n++] = ';';
    return n;
}

inline int HexUnit(uint32_t unit, char* to) {
    to[0] = '\\';
    to[1] = 'u';
    for (int i = 0; i < 4; ++i) to[2 + i] = kHexDigits[(unit >> (12 - 4 * i)) & 0xF];
    return 6;
}

// A JavaScript string or identifier escape: "\uXXXX", a surrogate pair
// above U+FFFF.
inline int ScriptEscape(char32_t cp, char* to) {
    if (cp <= 0xFFFF) return HexUnit(cp, to);
    uint32_t v = static_cast<uint32_t>(cp) - 0x10000;
    HexUnit(0xD800 + (v >> 10), to);
    return 6 + HexUnit(0xDC00 + (v & 0x3FF), to + 6);
}

// A CSS escape: '\', the code point in hex, and the blank that ends it.
inline int StyleEscape(char32_t cp, char* to) {
    char digits[6];
    int count = 0;
    uint32_t value = cp;
    do {
        digits[count++] = kHexDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    to[0] = '\\';
    int n = 1;
    while (count > 0) to[n++] = digits[--count];
    to[n++] = ' ';
    return n;
}

// The character's own bytes as "%XX" each, as a URL carries them.
inline int PercentBytes(const unsigned char* bytes, int length, char* to) {
    int n = 0;
    for (int i = 0; i < length && n + 3 <= kEscapeMax; ++i) {
        to[n++] = '%';
        to[n++] = kHexDigits[bytes[i] >> 4];
        to[n++] = kHexDigits[bytes[i] & 0xF];
    }
    return n;
}

// The escape of a character outside page text; kText is the caller's (it
// goes into the FONT element).
inline int EscapeFor(Place place, char32_t cp, const unsigned char* bytes, int length, char* to) {
    switch (place) {
    case Place::kUrl: return PercentBytes(bytes, length, to);
    case Place::kScript: return ScriptEscape(cp, to);
    case Place::kStyle: return StyleEscape(cp, to);
    default: return DecimalReference(cp, to);
    }
}

}  // namespace packframe
