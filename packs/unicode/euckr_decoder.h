// EUC-KR as browsers decode it: ASCII, and two-byte codes of windows-949
// (leads 0x81..0xFE, trails 0x41..0xFE).
//
// An ASCII byte that
// cannot end the character is given back and decoded again; any other byte
// is taken into the U+FFFD.
#pragma once

#include <cstdint>

#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/euckr_table.h"

namespace unicodeconv {

struct EucKrDecoder {
    struct State {
        std::uint8_t lead;  // of a character under way; 0 for none
        std::uint8_t unused[7];
    };
    static_assert(sizeof(State) == kDecoderStateBytes);

    static bool Idle(const State& s) { return s.lead == 0; }

    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        const unsigned char lead = s.lead;
        if (lead == 0) {
            if (byte < 0x80) {
                emit(static_cast<char32_t>(byte), &byte, 1);
            } else if (byte == 0x80 || byte == 0xFF) {
                emit(kReplacement, &byte, 1);
            } else {
                s.lead = byte;
            }
            return;
        }
        s.lead = 0;
        const unsigned char code[2] = {lead, byte};
        const char32_t cp = byte >= 0x41 && byte <= 0xFE ? kEucKr[Pointer(lead, byte)] : kReplacement;
        if (cp != kReplacement) {
            emit(cp, code, 2);
        } else if (byte < 0x80) {
            emit(kReplacement, code, 1);
            emit(static_cast<char32_t>(byte), &byte, 1);
        } else {
            emit(kReplacement, code, 2);
        }
    }

    template <class Emit>
    static void Finish(State& s, Emit&& emit) {
        if (s.lead == 0) return;
        const unsigned char lead = s.lead;
        s.lead = 0;
        emit(kReplacement, &lead, 1);
    }

    // The assigned two-byte code at `p` when it is whole: 2, its code point
    // in `cp`, as DecodeRun would emit it; 0 for anything else, which is
    // left to DecodeRun and Feed.
    static int Whole(const unsigned char* p, const unsigned char* end, char32_t& cp) {
        if (end - p < 2 || p[0] < 0x81 || p[0] > 0xFE || p[1] < 0x41 || p[1] > 0xFE) return 0;
        cp = kEucKr[Pointer(p[0], p[1])];
        return cp != kReplacement ? 2 : 0;
    }

    template <class Emit>
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        int i = 0;
        while (i < count) {
            const unsigned char c = bytes[i];
            if (s.lead == 0) {
                if (c < 0x80) return i;
                if (c != 0x80 && c != 0xFF && i + 1 < count) {
                    const unsigned char trail = bytes[i + 1];
                    const char32_t cp = trail >= 0x41 && trail <= 0xFE ? kEucKr[Pointer(c, trail)] : kReplacement;
                    if (cp != kReplacement) {
                        emit(cp, bytes + i, 2);
                        i += 2;
                        continue;
                    }
                }
            }
            Feed(s, c, emit);  // errors, and characters cut by a run's end
            ++i;
        }
        return i;
    }

private:
    static int Pointer(unsigned char lead, unsigned char trail) { return (lead - 0x81) * 190 + trail - 0x41; }
};

}  // namespace unicodeconv
