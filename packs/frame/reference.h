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

// The code a reference word (without blank marks) stands for.
constexpr uint32_t CodeOfReference(uint64_t word) {
    uint32_t code = 0;
    for (int i = 2; i < ReferenceLength(word) - 1; ++i)
        code = code * 10 + static_cast<uint32_t>((word >> (8 * i)) & 0xFF) - '0';
    return code;
}
static_assert(CodeOfReference(MakeReference(12354)) == 12354 && CodeOfReference(MakeReference(0)) == 0);

// A reference together with the blanks its character takes, laid out for
// a run of characters to copy with one 16-byte store and no test: the text
// from `blankBefore & spaceEmitted` on, `length` less that many bytes. The
// copy reads a byte past the cell when it skips the blank, so a table of
// cells keeps one more after its last.
struct alignas(16) SpacedReference {
    char text[1 + kReferenceMax + 1 + 3];  // [' '] "&#N;" [' '], then unused
    uint8_t blankAfter;                    // 1 when the text ends in a blank
    uint8_t length;                        // of the text
    uint8_t blankBefore;                   // 1 when the text begins with a blank
    friend constexpr bool operator==(const SpacedReference&, const SpacedReference&) = default;
};
static_assert(sizeof(SpacedReference) == 16);

// The cell of a reference word (MakeReference) with its blank marks.
constexpr SpacedReference MakeSpacedReference(uint64_t word) {
    SpacedReference cell{};
    int n = 0;
    if ((word & kBlankBefore) != 0) cell.text[n++] = ' ';
    uint64_t unmarked = word & ~kBlanks;
    for (int i = 0; i < ReferenceLength(unmarked); ++i) cell.text[n++] = static_cast<char>(unmarked >> (8 * i));
    if ((word & kBlankAfter) != 0) cell.text[n++] = ' ';
    cell.blankBefore = (word & kBlankBefore) != 0 ? 1 : 0;
    cell.blankAfter = (word & kBlankAfter) != 0 ? 1 : 0;
    cell.length = static_cast<uint8_t>(n);
    return cell;
}

// The reference word of a cell, with its blank marks: MakeSpacedReference
// the other way.
constexpr uint64_t WordOf(const SpacedReference& cell) {
    int n = cell.length - cell.blankBefore - cell.blankAfter;
    uint64_t word = 0;
    for (int i = 0; i < n; ++i) word |= uint64_t{static_cast<unsigned char>(cell.text[cell.blankBefore + i])} << (8 * i);
    if (n < 8) word |= uint64_t(n) << 56;
    return word | (cell.blankBefore != 0 ? kBlankBefore : 0) | (cell.blankAfter != 0 ? kBlankAfter : 0);
}

}  // namespace packframe
