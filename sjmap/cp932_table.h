// The code page 932 tables behind sjis2unicode (generated: cp932_table.cpp).
#pragma once

namespace sjmap {

// UTF-16 of each byte taken alone; U+FFFD for the lead bytes, which are no
// character by themselves.
extern const char16_t kSingleByte[256];

// Lead bytes 0x81..0x9F and 0xE0..0xFC, in that order, one row each; trail
// bytes 0x40..0xFC, one cell each. Unassigned cells hold U+FFFD.
inline constexpr int kLeadRows = 60;
inline constexpr int kTrailFirst = 0x40;
inline constexpr int kTrailLast = 0xFC;
inline constexpr int kTrailCells = kTrailLast - kTrailFirst + 1;
extern const char16_t kDoubleByte[kLeadRows][kTrailCells];

}  // namespace sjmap
