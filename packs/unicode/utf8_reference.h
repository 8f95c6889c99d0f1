// A second UTF-8 decoder, for tests and fuzzers only: written straight from
// the Unicode Standard's table of well-formed byte sequences (table 3-7) and
// its rule that each maximal subpart of an ill-formed sequence is one
// U+FFFD, which is what browsers do. It shares nothing with Utf8Decoder.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "packs/unicode/decoder_testing.h"

namespace unicodeconv::testing {

// Table 3-7: each well-formed sequence as byte ranges, one row per form.
struct Form {
    int length;
    unsigned char low[4], high[4];
};
constexpr Form kWellFormed[] = {
    {1, {0x00}, {0x7F}},
    {2, {0xC2, 0x80}, {0xDF, 0xBF}},
    {3, {0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}},
    {3, {0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}},
    {3, {0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}},
    {3, {0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}},
    {4, {0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}},
    {4, {0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}},
    {4, {0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// How many bytes from `at` match a prefix of `form`.
inline std::size_t Matching(const std::string& s, std::size_t at, const Form& form) {
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(form.length) && at + n < s.size()) {
        const auto byte = static_cast<unsigned char>(s[at + n]);
        if (byte < form.low[n] || byte > form.high[n]) break;
        ++n;
    }
    return n;
}

inline std::vector<Decoded> ReferenceDecode(const std::string& s) {
    std::vector<Decoded> out;
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t longest = 0;
        const Form* whole = nullptr;
        for (const Form& form : kWellFormed) {
            const std::size_t n = Matching(s, at, form);
            if (n == static_cast<std::size_t>(form.length)) whole = &form;
            longest = std::max(longest, n);
        }
        if (whole != nullptr) {
            const auto len = static_cast<std::size_t>(whole->length);
            char32_t cp = static_cast<unsigned char>(s[at]) & (len == 1 ? 0x7Fu : 0xFFu >> (len + 1));
            for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[at + k]) & 0x3Fu);
            out.push_back({cp, s.substr(at, len)});
            at += len;
        } else {
            // The maximal subpart: the longest prefix of a well-formed sequence, at least one byte.
            const std::size_t len = std::max<std::size_t>(longest, 1);
            out.push_back({kReplacement, s.substr(at, len)});
            at += len;
        }
    }
    return out;
}

}  // namespace unicodeconv::testing
