// ruvgb: Simplified Chinese, GB2312 in its EUC form.
#pragma once

#include <cstdint>

#include "packs/frame/chinese.h"
#include "packs/ruvgb/gb2312_table.h"

namespace ruvgb {

// Row-major cell of (lead, trail): 94 cells per row, trails 0xA1..0xFE.
// Computed modulo 65536, so a trail below 0xA1 counts back into the
// previous row and the first row wraps far past the table.
constexpr uint16_t CellIndex(uint16_t lead, uint16_t trail) {
    return static_cast<uint16_t>((lead - 0xA1) * 94 + (trail - 0xA1));
}

struct Traits {
    static constexpr unsigned kLeadFirst = 0xA1;
    static constexpr unsigned kLeadLast = 0xF7;
    static constexpr int kEntries = ruvgb::kEntries;
    static constexpr const uint16_t* unicodeTable = ruvgb::unicodeTable;
    static constexpr uint16_t CellIndex(uint16_t lead, uint16_t trail) { return ruvgb::CellIndex(lead, trail); }
};

using Pack = packframe::ChinesePack<Traits>;

}  // namespace ruvgb
