// Big5 as browsers decode it: the WHATWG index, Big5 with the HKSCS
// extensions (generated: big5_table.cpp).
#pragma once

#include <cstdint>

namespace unicodeconv {

// By pointer (lead - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62):
// the low 16 bits of the code point, with one bit per pointer for those in
// plane 2 (every astral code point of the index is). Unassigned pointers
// hold 0xFFFD outside plane 2. The four pointers that stand for two code
// points are not in the table (the decoder knows them).
inline constexpr int kBig5Entries = 126 * 157;
inline constexpr int kBig5Plane2Bytes = (kBig5Entries + 7) / 8;
extern const uint16_t kBig5Low[kBig5Entries];
extern const uint8_t kBig5Plane2[kBig5Plane2Bytes];

// The code point of `pointer` (0..kBig5Entries-1); U+FFFD for none.
inline char32_t Big5CodePoint(int pointer) {
    const char32_t plane = (kBig5Plane2[pointer >> 3] >> (pointer & 7)) & 1u;
    return static_cast<char32_t>(kBig5Low[pointer]) | (plane << 17);
}

}  // namespace unicodeconv
