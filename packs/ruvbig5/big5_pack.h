// ruvbig5: Traditional Chinese, Big5.
#pragma once

#include <cstdint>

#include "packs/frame/chinese.h"
#include "packs/ruvbig5/big5_table.h"

namespace ruvbig5 {

// Row-major cell of (lead, trail): 157 cells per row, trails 0x40..0x7E
// then 0xA1..0xFE. Computed modulo 65536, so trails 0x7F..0xA0 repeat the
// cells of 0x5D..0x7E and a trail below 0x40 counts back a row.
constexpr uint16_t CellIndex(uint16_t lead, uint16_t trail) {
    int cell = trail <= 0x7E ? trail - 0x40 : trail - 0x62;
    return static_cast<uint16_t>((lead - 0xA1) * 157 + cell);
}

struct Traits {
    static constexpr unsigned kLeadFirst = 0xA1;
    static constexpr unsigned kLeadLast = 0xF9;
    static constexpr int kEntries = ruvbig5::kEntries;
    static constexpr const uint16_t* unicodeTable = ruvbig5::unicodeTable;
    static constexpr uint16_t CellIndex(uint16_t lead, uint16_t trail) { return ruvbig5::CellIndex(lead, trail); }
};

using Pack = packframe::ChinesePack<Traits>;

}  // namespace ruvbig5
