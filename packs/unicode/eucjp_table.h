// EUC-JP as browsers decode it: the WHATWG JIS X 0208 and JIS X 0212
// indexes, as far as two bytes 0xA1..0xFE reach (generated: eucjp_table.cpp).
#pragma once

#include <cstdint>

namespace unicodeconv {

// By pointer (lead - 0xA1) * 94 + trail - 0xA1: 94 rows of 94 cells.
// Unassigned cells hold 0xFFFD; every code point is in the BMP, none below
// U+0080.
inline constexpr int kJisEntries = 94 * 94;
extern const uint16_t kJis0208[kJisEntries];
extern const uint16_t kJis0212[kJisEntries];  // after the 0x8F shift

}  // namespace unicodeconv
