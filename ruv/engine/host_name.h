// A URL's host in the one ASCII form Ruv resolves, compares and writes:
// percent escapes undone, names in lower case, names with characters
// above U+007F as their IDNA A-label form (UTS #46), and every label
// checked. libidn2 is reached from here alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// `host` as it came in a URL (no user part, no port): raw UTF-8 or
// percent-encoded UTF-8 ("%E6%97%A5.jp"), a bracketed IPv6 literal, or an
// address in the lenient forms Ruv reads.
//  - "[...]" that parses as IPv6: the literal as it came, in lower case.
//  - a host that begins with a digit: as it came, byte for byte (the
//    address parser decides about it later).
//  - otherwise a name: each label 1..63 bytes of letters, digits, '-' and
//    '_', at most 253 bytes, one trailing dot kept; ASCII names in lower
//    case, others as A-labels ("日本語.jp" -> "xn--wgv71a119e.jp").
// None for anything else: an empty host, a bad escape, a control byte,
// a character no host may hold, ill-formed UTF-8, a name IDNA refuses.
std::optional<std::string> NormalizeHost(std::string_view host);

// The converters' hook (packs/unicode/unicode_convert.h): a link's UTF-8
// host as its A-label form; false, `out` untouched, when NormalizeHost
// refuses it or it holds no A-label.
bool LinkHostToAscii(std::string_view utf8Host, std::string* out);

// Installs LinkHostToAscii for every converted page; once, at start.
void InstallLinkHostNames();
