// What a converter keeps of a link's host between calls, and the engine's
// hook that writes such a host as ASCII: the records both the converters'
// interface (unicode_convert.h) and the link-host steps (link_host.h) take,
// below both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes a link's host, UTF-8 with a character above U+007F in it, as the
// ASCII name a browser without IDN support can follow; false leaves the
// host as any other URL text is written (its bytes percent-escaped).
using HostToAscii = bool (*)(std::string_view utf8Host, std::string* out);

// An HTML body's link host between calls: a URL attribute value that
// starts (after blanks) "http://", "https://" or "//" holds its host here
// until the host ends, so that the whole host goes through the hook. Zero
// at the start of a body (LinkHost{}); one per body.
struct LinkHost {
    static constexpr int kHostMost = 255;                // UTF-8 bytes of a host held at most
    static constexpr int kWrittenMost = kHostMost * 6;   // "%XX" x4 for a two-byte UTF-8 character
    enum Phase : std::uint8_t { kNone = 0, kPrefix, kHost };
    std::uint8_t phase = kNone;
    std::uint8_t matched = 0;     // kPrefix: bytes of the scheme prefix seen
    std::uint8_t candidates = 0;  // kPrefix: the prefixes still possible, one bit each
    bool nonAscii = false;        // kHost: a character above U+007F is held
    std::int16_t hostLength = 0;
    std::int16_t writtenLength = 0;
    char host[kHostMost];          // the host so far in UTF-8
    char written[kWrittenMost];    // the same as the converter writes URL text
};
