// GB2312 (EUC form) to UTF-16, one cell per code (generated: gb2312_table.cpp).
#pragma once

#include <cstdint>

namespace ruvgb {

// 87 rows (leads 0xA1..0xF7) of 94 cells (trails 0xA1..0xFE), row-major.
// Unassigned cells hold 0xFFFD; no cell holds 0.
inline constexpr int kEntries = 87 * 94;
extern const uint16_t unicodeTable[kEntries];

}  // namespace ruvgb
