#include "platform/text.h"

namespace platform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Values from 0x10000 up become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D
// give 0xD83D and lower ten bits 0x200 give 0xDE00.
void PutUtf16(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// The lead byte carries the top bits and each later byte six more: U+20AC becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is malformed.
std::size_t SequenceLength(std::string_view s, std::size_t i, char32_t* value) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t c;
    if (b < 0x80) { *value = b; return 1; }
    // C0 and C1 could only start overlong forms of ASCII, and leads above F4 would pass U+10FFFF,
    // so neither is accepted.
    if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; c = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; c = b & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms (E0 80 80), surrogates (ED A0 80 is
    // U+D800) or values past the end (F4 90 80 80 is U+110000).
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
        return 0;
    *value = c;
    return len;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c;
        std::size_t len = SequenceLength(utf8, i, &c);
        // Skipping a single byte keeps a valid character that follows a broken sequence: E2 82 41
        // gives U+FFFD twice, then "A".
        if (len == 0) { PutUtf16(out, kReplacement); ++i; continue; }
        PutUtf16(out, c);
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    // Three bytes per unit is the worst case, as a surrogate pair needs four bytes for its two
    // units.
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair has no UTF-8 form; the unit after it is still decoded on its own.
            c = kReplacement;
        }
        PutUtf8(out, c);
    }
    return out;
}

// The bound is tested before the unit is read, so a field without a terminator gives `room`.
std::size_t WideLength(const char16_t* text, std::size_t room) {
    std::size_t n = 0;
    while (n < room && text[n] != 0) ++n;
    return n;
}

// With no room nothing is written, not even the terminator. For "a" followed by C3 A9 and room 3,
// two bytes would fit, but text[2] is a continuation byte, so the cut moves back to 1 and only "a"
// is kept.
std::size_t CopyUtf8Cut(std::string_view text, char* field, std::size_t room) {
    if (room == 0) return 0;
    std::size_t keep = text.size() < room - 1 ? text.size() : room - 1;
    // Step back over continuation bytes so no character is split.
    if (keep < text.size()) {
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    }
    for (std::size_t i = 0; i < keep; ++i) field[i] = text[i];
    field[keep] = 0;
    return keep;
}

std::size_t CopyWideCut(std::u16string_view text, char16_t* field, std::size_t room) {
    if (room == 0) return 0;
    std::size_t keep = text.size() < room - 1 ? text.size() : room - 1;
    // A low surrogate just past the cut means its high half would be the last unit kept, so that
    // goes too.
    if (keep < text.size() && keep > 0 && text[keep] >= 0xDC00 && text[keep] <= 0xDFFF) --keep;
    for (std::size_t i = 0; i < keep; ++i) field[i] = text[i];
    field[keep] = 0;
    return keep;
}

std::string AsciiLowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    // The size test must come first, or the unsigned subtraction would wrap.
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string_view TakeTrimmedLine(std::string_view* text) {
    std::size_t end = text->find('\n');
    std::string_view line = text->substr(0, end);
    // Without a newline the view ends up empty. Callers should test `*text` for the end, since a
    // blank line also returns an empty view.
    text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
    return TrimBlanks(line);
}

// "a,,b" gives three entries, and a trailing comma gives a final empty one.
std::vector<std::string_view> CommaList(std::string_view text) {
    std::vector<std::string_view> entries;
    if (TrimBlanks(text).empty()) return entries;
    for (;;) {
        const std::size_t comma = text.find(',');
        entries.push_back(TrimBlanks(text.substr(0, comma)));
        if (comma == std::string_view::npos) return entries;
        text.remove_prefix(comma + 1);
    }
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace platform
