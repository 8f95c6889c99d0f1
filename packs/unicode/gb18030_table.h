// gb18030 as browsers decode it, after the WHATWG index files (generated:
// gb18030_table.cpp, tools/gen_whatwg_tables.py). GBK and GB2312 pages are
// read with the same tables.
#pragma once

#include <cstdint>

namespace unicodeconv {

// The two-byte codes by pointer: 126 rows (leads 0x81..0xFE) of 190 cells
// (trails 0x40..0x7E, 0x80..0xFE), row-major. Every cell is assigned.
inline constexpr int kGb18030TwoByteEntries = 126 * 190;
extern const uint16_t kGb18030TwoByte[kGb18030TwoByteEntries];

// The four-byte codes: the index's range table. Pointer p (the four bytes
// counted from 0x81308130) with the last entry at or below p is code point
// codePoint + (p - pointer); pointers past kGb18030BmpPointers and below
// the last entry (the astral planes) have none.
struct Gb18030Range {
    uint32_t pointer;
    uint32_t codePoint;
};
inline constexpr int kGb18030RangeCount = 207;
inline constexpr std::uint32_t kGb18030BmpPointers = 39420;
extern const Gb18030Range kGb18030Ranges[kGb18030RangeCount];

}  // namespace unicodeconv
