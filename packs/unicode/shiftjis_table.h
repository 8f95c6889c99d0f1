// Shift_JIS as browsers decode it, past EUC-JP's 94 rows: the WHATWG JIS
// X 0208 index from pointer 10716 on (the IBM extensions, leads 0xFA to
// 0xFC), generated: shiftjis_table.cpp. The 94 rows are kJis0208's.
#pragma once

#include <cstdint>

#include "packs/unicode/eucjp_table.h"

namespace unicodeconv {

inline constexpr int kJisExtensionStart = 10716;
inline constexpr int kJisExtensionEntries = 388;
extern const uint16_t kJis0208Extension[kJisExtensionEntries];  // unassigned: 0xFFFD

}  // namespace unicodeconv
