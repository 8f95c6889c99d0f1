// EUC-KR as browsers decode it: ASCII, and two-byte codes of windows-949
// (leads 0x81..0xFE, trails 0x41..0xFE).
//
// State: b[0] the lead byte of a character under way. An ASCII byte that
// cannot end the character is given back and decoded again; any other byte
// is taken into the U+FFFD.
#pragma once

#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/euckr_table.h"

namespace unicodeconv {

struct EucKrDecoder {
    static bool Idle(const DecoderBytes& s) { return s.b[0] == 0; }

    template <class Emit>
    static void Feed(DecoderBytes& s, unsigned char byte, Emit&& emit) {
        const unsigned char lead = s.b[0];
        if (lead == 0) {
            if (byte < 0x80) {
                emit(static_cast<char32_t>(byte), &byte, 1);
            } else if (byte == 0x80 || byte == 0xFF) {
                emit(kReplacement, &byte, 1);
            } else {
                s.b[0] = byte;
            }
            return;
        }
        s.b[0] = 0;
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
    static void Finish(DecoderBytes& s, Emit&& emit) {
        if (s.b[0] == 0) return;
        const unsigned char lead = s.b[0];
        s.b[0] = 0;
        emit(kReplacement, &lead, 1);
    }

    template <class Emit>
    static int DecodeRun(DecoderBytes& s, const unsigned char* bytes, int count, Emit&& emit) {
        int i = 0;
        while (i < count) {
            const unsigned char c = bytes[i];
            if (s.b[0] == 0) {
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
