// EUC-KR as browsers decode it: the WHATWG index (KS X 1001 and the Hangul
// syllables of windows-949; generated: euckr_table.cpp).
#pragma once

#include <cstdint>

namespace unicodeconv {

// By pointer: 126 rows (leads 0x81..0xFE) of 190 cells (trails
// 0x41..0xFE), row-major. Unassigned cells hold 0xFFFD; no assigned cell
// is below U+0080.
inline constexpr int kEucKrEntries = 126 * 190;
extern const uint16_t kEucKr[kEucKrEntries];

}  // namespace unicodeconv
