// Shift_JIS to UTF-16 after code page 932: one table lookup per character.
#include "sjmap/sjmap.h"

#include <array>
#include <cstdint>

#include "sjmap/cp932_table.h"

namespace {

// Row of each byte in kDoubleByte; bytes that lead nothing get the last
// row, whose cells are all 0.
constexpr std::array<uint8_t, 256> kLeadRow = [] {
    std::array<uint8_t, 256> rows{};
    for (unsigned b = 0; b < 256; ++b) {
        if (b >= 0x81 && b <= 0x9F) rows[b] = static_cast<uint8_t>(b - 0x81);
        else if (b >= 0xE0 && b <= 0xFC) rows[b] = static_cast<uint8_t>(b - 0xE0 + 0x1F);
        else rows[b] = sjmap::kLeadRows;
    }
    return rows;
}();

}  // namespace

extern "C" int sjis2unicode(const char* sjis, char16_t* wide, int wideLength) {
    if (sjis == nullptr || wide == nullptr) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(sjis);
    // Japanese text is mostly whole pairs: take them one lookup each, and
    // everything else (single bytes, broken pairs, the end) below.
    int written = 0;
    char16_t pair;
    // Only a lead byte is looked at with the byte after it, which is there:
    // it is at worst the terminator.
    while (kLeadRow[in[0]] != sjmap::kLeadRows && (pair = sjmap::kDoubleByte[kLeadRow[in[0]]][in[1]]) != 0 &&
           written < wideLength) {
        wide[written++] = pair;
        in += 2;
    }
    for (;;) {
        if (written >= wideLength) return 0;
        unsigned byte = *in;
        if (byte == 0) {
            wide[written++] = 0;
            return written;
        }
        if (kLeadRow[byte] == sjmap::kLeadRows) {
            wide[written++] = sjmap::kSingleByte[byte];
            ++in;
        } else if ((pair = sjmap::kDoubleByte[kLeadRow[byte]][in[1]]) != 0) {
            wide[written++] = pair;
            in += 2;
        } else {
            // The next byte cannot follow a lead: it starts the next character.
            wide[written++] = 0xFFFD;
            ++in;
        }
    }
}
