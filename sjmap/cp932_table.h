// The code page 932 tables behind sjis2unicode (generated: cp932_table.cpp).
#pragma once

namespace sjmap {

// UTF-16 of each byte taken alone; U+FFFD for the lead bytes, which are no
// character by themselves.
extern const char16_t kSingleByte[256];

// One row per lead byte, 0x81..0x9F and 0xE0..0xFC in that order, and a
// last row for every other byte; one cell per second byte. A cell holds the
// pair's UTF-16 code unit, U+FFFD where code page 932 assigns none, and 0
// where the second byte cannot follow a lead (it is 0x40..0xFC but 0x7F) or
// the first byte leads nothing.
inline constexpr int kLeadRows = 60;
extern const char16_t kDoubleByte[kLeadRows + 1][256];

}  // namespace sjmap
