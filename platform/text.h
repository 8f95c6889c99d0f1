// Wide text is UTF-16 (char16_t); the multibyte encoding is UTF-8 whatever
// the locale says. Malformed input becomes U+FFFD, never an error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Length of a zero-terminated UTF-16 text within `room` units.
std::size_t WideLength(const char16_t* text, std::size_t room);

// Copies `text` into a fixed multibyte field of `room` bytes (terminator
// included), cutting at a UTF-8 character boundary. Returns the bytes kept.
std::size_t CopyUtf8Cut(std::string_view text, char* field, std::size_t room);

// Copies wide text into a fixed field of `room` units, cut so the field
// keeps its terminator and no surrogate pair is split. Returns units kept.
std::size_t CopyWideCut(std::u16string_view text, char16_t* field, std::size_t room);

// ASCII-only case folding: protocol and file-format words, never user text.
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }
// A copy of `s` folded as AsciiLower folds each byte.
std::string AsciiLowered(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
bool EndsWithNoCase(std::string_view s, std::string_view suffix);

// The value of one hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
    return -1;
}

// A space or horizontal tab: the optional whitespace (OWS) of HTTP header
// fields (RFC 9110, section 5.6.3) and the blanks of Ruv's own files.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `s` without leading blanks and tabs and without trailing blanks, tabs and CR.
std::string_view TrimBlanks(std::string_view s);

// The entries of a comma-separated list, each trimmed as TrimBlanks does;
// an entry between two commas is an empty one. A text of blanks alone is
// no entry at all. For the address lists of the settings.
std::vector<std::string_view> CommaList(std::string_view text);

// The next line of `*text` (up to '\n' or the end), trimmed as TrimBlanks
// does; `*text` keeps what follows the line. For the line-based files Ruv
// reads: the settings and Internet shortcuts.
std::string_view TakeTrimmedLine(std::string_view* text);

}  // namespace platform
