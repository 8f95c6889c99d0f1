// gb18030 as browsers decode it (generated: gb18030_table.cpp). GBK and
// GB2312 pages are read with the same tables.
#pragma once

#include <cstdint>

namespace unicodeconv {

// The two-byte codes: 126 rows (leads 0x81..0xFE) of 190 cells (trails
// 0x40..0x7E, 0x80..0xFE), row-major. Every cell is assigned.
inline constexpr int kGb18030TwoByteEntries = 126 * 190;
extern const uint16_t kGb18030TwoByte[kGb18030TwoByteEntries];

// The four-byte codes of the BMP: pointer p (the four bytes counted from
// 0x81308130) with the last entry at or below p is code point
// codePoint + (p - pointer). Pointers 0..kGb18030BmpPointers-1.
struct Gb18030Range {
    uint16_t pointer;
    uint16_t codePoint;
};
inline constexpr int kGb18030RangeCount = 206;
inline constexpr std::uint32_t kGb18030BmpPointers = 39420;
extern const Gb18030Range kGb18030Ranges[kGb18030RangeCount];

}  // namespace unicodeconv
