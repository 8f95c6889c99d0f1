// Big5 to UTF-16, one cell per code (generated: big5_table.cpp).
#pragma once

#include <cstdint>

namespace ruvbig5 {

// 89 rows (leads 0xA1..0xF9) of 157 cells (trails 0x40..0x7E, then
// 0xA1..0xFE), row-major. Unassigned cells hold 0xFFFD; no cell holds 0.
inline constexpr int kEntries = 89 * 157;
extern const uint16_t unicodeTable[kEntries];

}  // namespace ruvbig5
