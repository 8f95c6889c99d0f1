// Big5 as browsers decode it: ASCII, and two-byte codes of Big5 with the
// HKSCS extensions (leads 0x81..0xFE, trails 0x40..0x7E and 0xA1..0xFE).
// Four codes stand for a letter and a combining mark: the letter is
// emitted with the code's two bytes, the mark after it with none.
//
// An ASCII byte that cannot end the character is given back and decoded
// again; any other byte is taken into the U+FFFD.
#pragma once

#include <array>
#include <cstdint>

#include "packs/unicode/big5_table.h"
#include "packs/unicode/decoder_bytes.h"

namespace unicodeconv {

struct Big5Decoder : LeadByteDecoder {
    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        unsigned char code[2];
        if (!Complete(s, byte, emit, code)) return;
        if (IsTrail(byte)) {
            const int pointer = Pointer(code[0], byte);
            if (const Pair* pair = PairAt(pointer)) {
                emit(pair->letter, code, 2);
                emit(pair->mark, code, 0);
                return;
            }
            if (const char32_t cp = Big5CodePoint(pointer); cp != kReplacement) {
                emit(cp, code, 2);
                return;
            }
        }
        Unmapped(code, emit);
    }

    // The assigned one-character code at `p` when it is whole: 2, its code
    // point in `cp`, as DecodeRun would emit it; 0 for anything else (the
    // four pairs among them), which is left to DecodeRun and Feed.
    static int Whole(const unsigned char* p, const unsigned char* end, char32_t& cp) {
        if (end - p < 2 || !IsLead(p[0]) || !IsTrail(p[1])) return 0;
        const int pointer = Pointer(p[0], p[1]);
        if (PairAt(pointer) != nullptr) return 0;
        cp = Big5CodePoint(pointer);
        return cp != kReplacement ? 2 : 0;
    }

    template <class Emit>
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        return DecodeWholeRun<Big5Decoder>(s, bytes, count, emit);
    }

private:
    struct Pair {
        int pointer;
        char32_t letter;
        char32_t mark;
    };
    static constexpr Pair kPairs[] = {
        {1133, 0x00CA, 0x0304}, {1135, 0x00CA, 0x030C}, {1164, 0x00EA, 0x0304}, {1166, 0x00EA, 0x030C}};

    static const Pair* PairAt(int pointer) {
        if (pointer < kPairs[0].pointer || pointer > kPairs[3].pointer) return nullptr;
        for (const Pair& pair : kPairs)
            if (pair.pointer == pointer) return &pair;
        return nullptr;
    }

    // A trail's cell in its row, kNoTrail for a byte that trails nothing:
    // one load for what would be two ranges, whose choice random text makes
    // a coin toss for a branch.
    static constexpr uint8_t kNoTrail = 0xFF;
    static constexpr std::array<uint8_t, 256> kTrailCell = [] {
        std::array<uint8_t, 256> cells{};
        for (int b = 0; b < 256; ++b)
            cells[b] = b >= 0x40 && b <= 0x7E ? static_cast<uint8_t>(b - 0x40)
                       : b >= 0xA1 && b <= 0xFE ? static_cast<uint8_t>(b - 0x62)
                                                : kNoTrail;
        return cells;
    }();
    static bool IsTrail(unsigned char byte) { return kTrailCell[byte] != kNoTrail; }
    // `trail` is a trail byte.
    static int Pointer(unsigned char lead, unsigned char trail) { return (lead - 0x81) * 157 + kTrailCell[trail]; }
};

}  // namespace unicodeconv
