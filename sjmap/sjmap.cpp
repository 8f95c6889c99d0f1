// Shift_JIS to UTF-16 after code page 932: two table lookups per character.
#include "sjmap/sjmap.h"

#include "sjmap/cp932_table.h"

namespace {

// Row of a lead byte in kDoubleByte, or -1 for a byte that leads nothing.
constexpr int LeadRow(unsigned byte) {
    if (byte >= 0x81 && byte <= 0x9F) return static_cast<int>(byte - 0x81);
    if (byte >= 0xE0 && byte <= 0xFC) return static_cast<int>(byte - 0xE0 + 0x1F);
    return -1;
}

constexpr bool IsTrail(unsigned byte) {
    return byte >= sjmap::kTrailFirst && byte <= sjmap::kTrailLast && byte != 0x7F;
}

}  // namespace

extern "C" int sjis2unicode(const char* sjis, char16_t* wide, int wideLength) {
    if (sjis == nullptr || wide == nullptr) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(sjis);
    int written = 0;
    for (;;) {
        if (written >= wideLength) return 0;
        unsigned byte = *in;
        if (byte == 0) {
            wide[written++] = 0;
            return written;
        }
        int row = LeadRow(byte);
        if (row < 0) {
            wide[written++] = sjmap::kSingleByte[byte];
            ++in;
        } else if (IsTrail(in[1])) {
            wide[written++] = sjmap::kDoubleByte[row][in[1] - sjmap::kTrailFirst];
            in += 2;
        } else {
            // The next byte is no trail: it starts the next character.
            wide[written++] = 0xFFFD;
            ++in;
        }
    }
}
