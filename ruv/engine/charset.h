// Which converter a text body gets: its byte-order mark, the charset
// parameter of its Content-Type header field, the encoding sniffing prescan
// of an HTML head (its META elements), a UTF-8 sniff, and last the active
// pack. Labels are read as browsers read them (the WHATWG
// Encoding Standard's label table and its "prescan a byte stream" steps).
//
// Pure functions over the bytes seen so far; the relay keeps the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace charset {

// The encodings whose labels change what Ruv does; every other known label
// is Other.
enum class Encoding : std::uint8_t {
    Utf8,
    Utf16Be,
    Utf16Le,
    ShiftJis,
    EucJp,
    Iso2022Jp,
    Big5,
    Gbk,
    Gb18030,
    EucKr,
    Replacement,
    XUserDefined,
    Other,
};

// The encoding a label names (ASCII case ignored, ASCII whitespace trimmed),
// or nothing when it is no label at all.
std::optional<Encoding> ForLabel(std::string_view label);

// Where "extracting a character encoding from a meta element" finds the
// label in a content value, or nothing.
struct LabelSpan {
    std::size_t at;
    std::size_t length;
};
std::optional<LabelSpan> CharsetLabelInContent(std::string_view content);

// The charset parameter of a Content-Type value (quoted or not), or nothing.
std::optional<std::string_view> CharsetParameter(std::string_view contentType);

// How many bytes the prescan and the UTF-8 sniff look at.
constexpr std::size_t kPrescanBytes = 1024;

enum class Look : std::uint8_t { Found, NotFound, NeedMore };

struct Prescan {
    Look look;
    Encoding encoding;  // when Found
};
// The encoding sniffing prescan of `head` (its first kPrescanBytes count):
// Found with the encoding the first META element that declares one names,
// once its '>' is in `head`. Otherwise NeedMore while more bytes may still
// show one, NotFound when they cannot: the look is full, or `complete` (no
// further bytes will come).
Prescan PrescanMeta(std::span<const char> head, bool complete);

// Where a body goes.
enum class Converter : std::uint8_t {
    ActivePack,  // undeclared: as the active pack converts it
    Japanese,    // the ruvjpn pack: Shift_JIS, ISO-2022-JP
    Big5,        // Big5 with HKSCS, as browsers read it
    Utf8,
    Gb18030,     // also GBK and gb2312
    EucKr,
    EucJp,       // with JIS X 0212 and half-width katakana, as browsers read it
    Unchanged,   // an encoding no converter handles: relayed as it is
    // The engine's own decoders of what the Japanese pack reads, for the
    // output forms a pack does not write (never a choice of Choose).
    ShiftJis,
    Iso2022Jp,
};

struct Choice {
    bool decided;            // false: more bytes are needed first
    Converter converter;     // when decided
    std::size_t skip;        // leading bytes not converted (a UTF-8 byte-order mark)
};

// Chooses from the first bytes of the body. `ended`: the body has no more
// bytes. `html`: the body is HTML (the meta prescan applies). `declared`:
// the Content-Type's charset parameter, if any.
Choice Choose(std::span<const char> head, bool ended, bool html, std::optional<std::string_view> declared);

}  // namespace charset
