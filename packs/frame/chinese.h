// What both Chinese packs share: a two-state decoder, a conversion
// test on the lead byte and a table lookup. A pack's Traits give
//   kLeadFirst, kLeadLast   its lead bytes (they start a pair and are converted);
//   CellIndex(lead, trail)  the table index, modulo 65536;
//   kEntries, unicodeTable  its table.
// These packs write no spaces and leave detectedEncoding alone.
#pragma once

#include <array>
#include <cstdint>

#include "packs/frame/html_convert.h"
#include "packs/frame/reference.h"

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
            // Any byte the frame hands on completes the pair (DropsLead).
            unit[0] = state.pending[0];
            unit[1] = byte;
            state.decodeState = CN_SINGLE;
            return 2;
        default:
            return 0;  // not a state of this pack: take the byte, yield nothing
        }
    }

    static bool DropsLead(unsigned char byte, DecoderState& state) {
        if (state.decodeState != CN_TRAIL || CanTrail(byte)) return false;
        state.decodeState = CN_SINGLE;
        return true;
    }

    static constexpr int32_t kGround = CN_SINGLE;
    static constexpr int SkipSilent(const unsigned char*, const unsigned char*, DecoderState&) { return 0; }
    static constexpr int kShiftByte = -1;
    static constexpr bool IsPlain(unsigned char byte) { return byte < 0x80; }
    static constexpr uint64_t PlainStops(uint64_t word) { return HighBytes(word); }

    // A whole pair at `at`, which DecodePairs takes.
    [[gnu::always_inline]] static bool StartsPair(const unsigned char* at, const DecoderState& state) {
        return state.decodeState == CN_SINGLE && IsLead(at[0]) && CanTrail(at[1]);
    }

    static bool IsConverted(unsigned char first) { return IsLead(first); }

    // The code unit of (lead, trail), both taken modulo 65536: b5towc.
    static uint16_t CodeUnitOf(int lead, int trail) {
        uint16_t index = Traits::CellIndex(static_cast<uint16_t>(lead), static_cast<uint16_t>(trail));
        return index < Traits::kEntries ? Traits::unicodeTable[index] : uint16_t{0xFFFD};
    }

    static uint16_t CodeUnit(const unsigned char* unit) { return CodeUnitOf(unit[0], unit[1]); }

    // The reference of every pair a lead begins, made once from the table
    // b5towc reads: a row per lead, a cell per trail, whatever that byte is,
    // so that converting a pair is one lookup.
    static constexpr int kLeads = Traits::kLeadLast - Traits::kLeadFirst + 1;
    struct References {
        std::array<uint64_t, kLeads * 256> cells;
        References() {
            for (int lead = 0; lead < kLeads; ++lead)
                for (int trail = 0; trail < 256; ++trail)
                    cells[lead * 256 + trail] =
                        MakeReference(CodeUnitOf(static_cast<int>(Traits::kLeadFirst) + lead, trail));
        }
    };

    static const References& ReferenceTable() {
        static const References table;
        return table;
    }

    // `lead` is a lead byte.
    [[gnu::always_inline]] static uint64_t ReferenceOf(const References& references, unsigned lead, unsigned trail) {
        return references.cells[(lead - Traits::kLeadFirst) * 256 + trail];
    }
    static uint64_t ReferenceOf(const References& references, const unsigned char* unit) {
        return ReferenceOf(references, unit[0], unit[1]);
    }

    // Pairs between characters, one after the other, straight to their cells.
    template <class Writer>
    [[gnu::always_inline]] static const unsigned char* DecodePairs(const unsigned char* at, const unsigned char* end,
                                                                   DecoderState& state,
                                                                   const References& references, Writer& writer) {
        if (state.decodeState != CN_SINGLE) return at;
        auto lookup = [&](const unsigned char* pair, uint64_t& reference) __attribute__((always_inline)) {
            if (!IsLead(pair[0]) || !CanTrail(pair[1])) return false;
            reference = ReferenceOf(references, pair[0], pair[1]);
            return true;
        };
        return PutPairs<uint64_t>(at, end, writer, lookup);
    }
};

}  // namespace packframe
