// Numeric character references, made once per table cell: every pack keeps
// the reference text of each of its codes, so converting a character is a
// lookup and an 8-byte store.
#pragma once

#include <bit>
#include <cstdint>

namespace packframe {

static_assert(std::endian::native == std::endian::little, "references are stored as little-endian words");

inline constexpr int kReferenceMax = 8;  // "&#65535;"

// "&#N;", N the unsigned decimal of `code`, as the bytes of a word in
// memory order. A text of 8 bytes fills the word and ends in ';'; a shorter
// one keeps its length in the last byte, which the text never reaches.
constexpr uint64_t MakeReference(uint16_t code) {
    char digits[5] = {};
    int count = 0;
    unsigned value = code;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[8] = {'&', '#'};
    int length = 2;
    while (count > 0) text[length++] = digits[--count];
    text[length++] = ';';
    uint64_t word = 0;
    for (int i = 0; i < length; ++i) word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    if (length < 8) word |= uint64_t(length) << 56;
    return word;
}

// The text is ASCII, so the top bit of every byte is free: the Japanese
// pack marks its spacing characters in those of the first two bytes.
inline constexpr uint64_t kBlankBefore = 0x80;    // a blank goes before the reference
inline constexpr uint64_t kBlankAfter = 0x8000;   // a blank goes after it
inline constexpr uint64_t kBlanks = kBlankBefore | kBlankAfter;

constexpr int ReferenceLength(uint64_t word) {
    unsigned last = static_cast<unsigned>(word >> 56);
    return last == ';' ? 8 : static_cast<int>(last);
}

}  // namespace packframe
