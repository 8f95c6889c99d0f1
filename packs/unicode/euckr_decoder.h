// EUC-KR as browsers decode it: ASCII, and two-byte codes of windows-949
// (leads 0x81..0xFE, trails 0x41..0xFE).
//
// An ASCII byte that cannot end the character is given back and decoded
// again; any other byte is taken into the U+FFFD.
#pragma once

#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/euckr_table.h"

namespace unicodeconv {

struct EucKrDecoder : LeadByteDecoder {
    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        unsigned char code[2];
        if (!Complete(s, byte, emit, code)) return;
        const char32_t cp = byte >= 0x41 && byte <= 0xFE ? kEucKr[Pointer(code[0], byte)] : kReplacement;
        if (cp != kReplacement) {
            emit(cp, code, 2);
        } else {
            Unmapped(code, emit);
        }
    }

    // The assigned two-byte code at `p` when it is whole: 2, its code point
    // in `cp`, as DecodeRun would emit it; 0 for anything else, which is
    // left to DecodeRun and Feed.
    static int Whole(const unsigned char* p, const unsigned char* end, char32_t& cp) {
        if (end - p < 2 || !IsLead(p[0]) || p[1] < 0x41 || p[1] > 0xFE) return 0;
        cp = kEucKr[Pointer(p[0], p[1])];
        return cp != kReplacement ? 2 : 0;
    }

    template <class Emit>
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        return DecodeWholeRun<EucKrDecoder>(s, bytes, count, emit);
    }

private:
    static int Pointer(unsigned char lead, unsigned char trail) { return (lead - 0x81) * 190 + trail - 0x41; }
};

}  // namespace unicodeconv
