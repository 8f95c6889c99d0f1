// The design both Chinese packs share: a two-state decoder, a conversion
// test on the lead byte and a table lookup. A pack's Traits give
//   kLeadFirst, kLeadLast   its lead bytes (they start a pair and are converted);
//   CellIndex(lead, trail)  the table index, modulo 65536;
//   kEntries, unicodeTable  its table.
// These packs write no spaces and leave detectedEncoding alone.
#pragma once

#include <cstdint>

#include "packs/frame/html_convert.h"

namespace packframe {

inline constexpr int32_t CN_SINGLE = 1;  // between characters
inline constexpr int32_t CN_TRAIL = 2;   // a lead byte waits in pending[0]

template <class Traits>
struct ChinesePack {
    static constexpr bool kSpacing = false;

    static constexpr bool IsLead(unsigned byte) { return byte >= Traits::kLeadFirst && byte <= Traits::kLeadLast; }

    static int DecodeByte(unsigned char* unit, unsigned char byte, DecoderState& state) {
        switch (state.decodeState) {
        case CN_SINGLE:
            if (IsLead(byte)) {
                state.pending[0] = byte;
                state.decodeState = CN_TRAIL;
                return 0;
            }
            unit[0] = byte;
            return 1;
        case CN_TRAIL:
            // Any byte completes the pair, '<' and control bytes included.
            unit[0] = state.pending[0];
            unit[1] = byte;
            state.decodeState = CN_SINGLE;
            return 2;
        default:
            return 0;  // not a state of this pack: take the byte, yield nothing
        }
    }

    static constexpr int32_t kGround = CN_SINGLE;
    static constexpr bool IsPlain(unsigned char byte) { return byte < 0x80; }

    // A whole pair at `at`, decoded as DecodeByte would decode its two bytes.
    [[gnu::always_inline]] static bool DecodePair(unsigned char* unit, const unsigned char* at, DecoderState& state) {
        if (state.decodeState != CN_SINGLE || !IsLead(at[0])) return false;
        state.pending[0] = at[0];
        StorePair(unit, at[0], at[1]);
        return true;
    }

    static bool IsConverted(unsigned char first) { return IsLead(first); }

    // The code unit of (lead, trail), both taken modulo 65536: b5towc.
    static uint16_t CodeUnitOf(int lead, int trail) {
        uint16_t index = Traits::CellIndex(static_cast<uint16_t>(lead), static_cast<uint16_t>(trail));
        return index < Traits::kEntries ? Traits::unicodeTable[index] : uint16_t{0xFFFD};
    }

    static uint16_t CodeUnit(const unsigned char* unit) { return CodeUnitOf(unit[0], unit[1]); }
    static void CodeUnits(unsigned char (*units)[2], int n, char16_t* codes) {
        for (int i = 0; i < n; ++i) codes[i] = CodeUnitOf(units[i][0], units[i][1]);
    }

    static constexpr unsigned Spacing(unsigned char, unsigned char) { return 0; }
};

}  // namespace packframe
