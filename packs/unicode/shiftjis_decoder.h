// Shift_JIS as browsers decode it (the WHATWG Encoding Standard): ASCII
// and 0x80 as themselves, 0xA1..0xDF half-width katakana, and a lead
// 0x81..0x9F or 0xE0..0xFC with a trail 0x40..0x7E or 0x80..0xFC for JIS
// X 0208 with its NEC and IBM extensions; leads 0xF0..0xF9 reach the
// private-use area.
//
// A trail that is ASCII and ends no character is given back and decoded
// again; any other is taken into the U+FFFD with the lead.
#pragma once

#include <cstdint>

#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/shiftjis_table.h"

namespace unicodeconv {

struct ShiftJisDecoder : LeadByteDecoder {
    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        if (s.lead == 0) {
            if (byte <= 0x80) {
                emit(static_cast<char32_t>(byte), &byte, 1);
            } else if (IsKana(byte)) {
                emit(Kana(byte), &byte, 1);
            } else if (IsSjisLead(byte)) {
                s.lead = byte;
            } else {
                emit(kReplacement, &byte, 1);
            }
            return;
        }
        const unsigned char code[2] = {s.lead, byte};
        s.lead = 0;
        const char32_t cp = CodePoint(code[0], byte);
        if (cp != kReplacement) {
            emit(cp, code, 2);
        } else {
            Unmapped(code, emit);
        }
    }

    static int Whole(const unsigned char* p, const unsigned char* end, char32_t& cp) {
        if (p == end) return 0;
        if (IsKana(p[0])) {
            cp = Kana(p[0]);
            return 1;
        }
        if (end - p < 2 || !IsSjisLead(p[0])) return 0;
        cp = CodePoint(p[0], p[1]);
        return cp != kReplacement ? 2 : 0;
    }

    template <class Emit>
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        return DecodeWholeRun<ShiftJisDecoder>(s, bytes, count, emit);
    }

    // The code point of a lead and a trail; U+FFFD for none.
    static char32_t CodePoint(unsigned char lead, unsigned char trail) {
        if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return kReplacement;
        const int pointer = (lead - (lead < 0xA0 ? 0x81 : 0xC1)) * 188 + trail - (trail < 0x7F ? 0x40 : 0x41);
        if (pointer < kJisEntries) return kJis0208[pointer];
        if (pointer < kJisExtensionStart) return static_cast<char32_t>(0xE000 - kJisEntries + pointer);
        if (pointer < kJisExtensionStart + kJisExtensionEntries) return kJis0208Extension[pointer - kJisExtensionStart];
        return kReplacement;
    }

private:
    static bool IsKana(unsigned char byte) { return byte >= 0xA1 && byte <= 0xDF; }
    static bool IsSjisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
    static char32_t Kana(unsigned char byte) { return static_cast<char32_t>(0xFF61 - 0xA1 + byte); }
};

}  // namespace unicodeconv
