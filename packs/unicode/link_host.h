// The host of a link in a converted page, read across calls: a URL
// attribute value that starts (after blanks, in any case) "http://",
// "https://" or "//" has its host held in a LinkHost until the host ends,
// so that a host with characters above U+007F can go out whole through
// the engine's hook (link_host_record.h) as the ASCII name a browser
// without IDN support follows. Everything else of the value is written as
// it always was; these are the state steps, the writer (writer.h) writes.
#pragma once

#include <cstring>
#include <string_view>

#include "packs/frame/markup.h"
#include "packs/unicode/link_host_record.h"

namespace unicodeconv {

// What a converter call reads link hosts with: both set, or none read.
struct HostHook {
    LinkHost* host = nullptr;
    HostToAscii toAscii = nullptr;
};

inline constexpr std::string_view kLinkPrefixes[] = {"http://", "https://", "//"};
inline constexpr std::uint8_t kAllPrefixes = (1u << std::size(kLinkPrefixes)) - 1;

// A URL attribute value begins.
inline void BeginLink(LinkHost& h) {
    h.phase = LinkHost::kPrefix;
    h.matched = 0;
    h.candidates = kAllPrefixes;
}

inline void BeginHost(LinkHost& h) {
    h.phase = LinkHost::kHost;
    h.nonAscii = false;
    h.hostLength = 0;
    h.writtenLength = 0;
}

// One ASCII byte of the value while its prefix is read.
inline void MatchPrefix(LinkHost& h, unsigned char byte) {
    if (h.matched == 0 && packframe::IsBlank(byte)) return;
    const char c = static_cast<char>(packframe::IsLetter(byte) ? byte | 0x20 : byte);
    std::uint8_t alive = 0;
    bool whole = false;
    for (std::size_t i = 0; i < std::size(kLinkPrefixes); ++i) {
        const std::string_view prefix = kLinkPrefixes[i];
        if ((h.candidates & (1u << i)) == 0 || h.matched >= prefix.size() || prefix[h.matched] != c) continue;
        alive = static_cast<std::uint8_t>(alive | 1u << i);
        whole = whole || prefix.size() == h.matched + 1u;
    }
    ++h.matched;
    h.candidates = alive;
    if (whole) BeginHost(h);
    else if (alive == 0) h.phase = LinkHost::kNone;
}

// The ASCII bytes that end a host (the value's own end aside).
constexpr bool EndsHost(unsigned char byte) {
    switch (byte) {
    case '/': case '?': case '#': case ':': case '\\': case '"': case '\'': case '<': case '>': return true;
    default: return packframe::IsBlank(byte);
    }
}

// Adds a character to the host held: its UTF-8 and what the converter
// writes for it. False, nothing added, when the host would be too long.
inline bool HoldInHost(LinkHost& h, const char* utf8, int n, const char* written, int m) {
    if (h.hostLength + n > LinkHost::kHostMost || h.writtenLength + m > LinkHost::kWrittenMost) return false;
    std::memcpy(h.host + h.hostLength, utf8, static_cast<std::size_t>(n));
    std::memcpy(h.written + h.writtenLength, written, static_cast<std::size_t>(m));
    h.hostLength = static_cast<std::int16_t>(h.hostLength + n);
    h.writtenLength = static_cast<std::int16_t>(h.writtenLength + m);
    return true;
}

inline int Utf8Of(char32_t cp, char* to) {
    if (cp < 0x80) {
        to[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        to[0] = static_cast<char>(0xC0 | cp >> 6);
        to[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        to[0] = static_cast<char>(0xE0 | cp >> 12);
        to[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        to[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    to[0] = static_cast<char>(0xF0 | cp >> 18);
    to[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    to[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    to[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// What the hook made of a host may go into the value: ASCII that ends
// neither the host nor the value.
inline bool FitsInValue(std::string_view ascii) {
    if (ascii.empty()) return false;
    for (char c : ascii) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte >= 0x7F || EndsHost(byte) || byte == '&' || byte == '@') return false;
    }
    return true;
}

}  // namespace unicodeconv
