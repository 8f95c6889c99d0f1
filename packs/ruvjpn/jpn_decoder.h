// ruvjpn's decoder: the state table, one byte at a time, and the
// shortcuts that take a whole pair or escape sequence when the run holds
// it, leaving the state as the table would.
#pragma once

#include <cstdint>

#include "packs/frame/html_convert.h"
#include "packs/ruvjpn/jpn_codes.h"

namespace ruvjpn {

// One byte of the mixed Japanese stream; returns the unit's length.
[[gnu::always_inline]] inline int DecodeByte(unsigned char* unit, unsigned char byte, packframe::DecoderState& s) {
    switch (s.decodeState) {
    case JP_SINGLE:
        if (byte == 0x1B) {
            s.pending[0] = byte;
            s.decodeState = JP_ESC;
            return 0;
        }
        // Until a Shift_JIS pair has been seen, 0xA1..0xFE lead EUC-JP.
        if (IsEucLead(byte) && s.detectedEncoding != ENC_SJIS) {
            s.pending[0] = byte;
            s.decodeState = JP_EUC_TRAIL;
            return 0;
        }
        if (IsSjisLead(byte)) {
            s.pending[0] = byte;
            s.decodeState = JP_SJIS_TRAIL;
            return 0;
        }
        unit[0] = byte;
        return 1;
    case JP_KANJI:
        if (byte == 0x1B) {
            s.pending[0] = byte;
            s.decodeState = JP_ESC;
            return 0;
        }
        // Every other byte is half a pair; a 0 first byte is no first byte.
        if (s.pending[0] == 0) {
            s.pending[0] = byte;
            return 0;
        } else {
            s.pending[1] = byte;
            SjisPair p = JisToSjis(s.pending[0], byte);
            unit[0] = p.lead;
            unit[1] = p.trail;
            if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_JIS;
            s.pending[0] = 0;
            return 2;
        }
    case JP_ESC:
        if (byte == '$' || byte == '(') {
            s.pending[1] = byte;
            s.decodeState = byte == '$' ? JP_ESC_DOLLAR : JP_ESC_PAREN;
            return 0;
        }
        unit[0] = 0x1B;
        unit[1] = byte;
        s.decodeState = JP_SINGLE;
        return 2;
    case JP_EUC_TRAIL: {  // a byte below 0x40 the frame takes first (DropLead)
        s.pending[1] = byte;
        if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_EUC;
        SjisPair p = EucToSjis(s.pending[0], byte);
        unit[0] = p.lead;
        unit[1] = p.trail;
        s.decodeState = JP_SINGLE;
        return 2;
    }
    case JP_SJIS_TRAIL:  // likewise
        if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_SJIS;
        unit[0] = s.pending[0];
        unit[1] = byte;
        s.decodeState = JP_SINGLE;
        return 2;
    case JP_ESC_DOLLAR:
        if (byte == '@' || byte == 'B') {
            s.pending[0] = 0;
            s.decodeState = JP_KANJI;
            return 0;
        }
        unit[0] = 0x1B;
        unit[1] = '$';
        unit[2] = byte;
        s.decodeState = JP_SINGLE;
        return 3;
    case JP_ESC_PAREN:
        if (byte == 'J' || byte == 'B') {
            s.decodeState = JP_SINGLE;
            return 0;
        }
        unit[0] = 0x1B;
        unit[1] = '(';
        unit[2] = byte;
        s.decodeState = JP_SINGLE;
        return 3;
    default:
        return 0;  // not a state of this pack: take the byte, yield nothing
    }
}

// A lead waits that `byte` cannot trail: back between characters, the
// lead left in pending[0] for the frame to write as a character cut short.
[[gnu::always_inline]] inline bool DropLead(unsigned char byte, packframe::DecoderState& s) {
    if ((s.decodeState != JP_EUC_TRAIL && s.decodeState != JP_SJIS_TRAIL) || packframe::CanTrail(byte)) return false;
    s.decodeState = JP_SINGLE;
    return true;
}

// Whether the two bytes at `at` make a whole character that DecodeByte
// would complete into a converted unit: a Shift_JIS or EUC-JP pair between
// characters, or a JIS X 0208 pair in a kanji run (rows and cells
// 0x21..0x7E only: other pairs need not come out converted).
[[gnu::always_inline]] inline bool StartsPair(const unsigned char* at, const packframe::DecoderState& s) {
    if (s.decodeState == JP_SINGLE)
        return ((s.detectedEncoding != ENC_SJIS && IsEucLead(at[0])) || kSjisLead[at[0]]) && packframe::CanTrail(at[1]);
    return s.decodeState == JP_KANJI && s.pending[0] == 0 && IsJisByte(at[0]) && IsJisByte(at[1]);
}

// That character, into `unit`; the state ends as after DecodeByte.
[[gnu::always_inline]] inline bool DecodePair(unsigned char* unit, const unsigned char* at, packframe::DecoderState& s) {
    if (!StartsPair(at, s)) return false;
    unsigned first = at[0];
    unsigned second = at[1];
    if (s.decodeState == JP_KANJI) {
        s.pending[1] = static_cast<uint8_t>(second);
        if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_JIS;
        SjisPair p = FastJisToSjis(first, second);
        packframe::StorePair(unit, p.lead, p.trail);
        return true;
    }
    s.pending[0] = static_cast<uint8_t>(first);
    // Until a Shift_JIS pair has been seen, 0xA1..0xFE lead EUC-JP.
    if (s.detectedEncoding != ENC_SJIS && IsEucLead(first)) {
        s.pending[1] = static_cast<uint8_t>(second);
        if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_EUC;
        SjisPair p = FastJisToSjis(first - 0x80, second ^ 0x80);
        packframe::StorePair(unit, p.lead, p.trail);
        return true;
    }
    if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_SJIS;
    packframe::StorePair(unit, first, second);
    return true;
}

// The escape sequences that switch between ASCII and kanji, taken whole
// when all three bytes are in the run: DecodeByte takes each of them
// without yielding anything, and leaves the state as this does.
[[gnu::always_inline]] inline int SkipEscape(const unsigned char* at, const unsigned char* end,
                                             packframe::DecoderState& s) {
    if (at[0] != 0x1B || end - at < 3 || (s.decodeState != JP_SINGLE && s.decodeState != JP_KANJI)) return 0;
    unsigned second = at[1];
    unsigned third = at[2];
    if (second == '$' && (third == '@' || third == 'B')) {
        s.pending[0] = 0;
        s.pending[1] = '$';
        s.decodeState = JP_KANJI;
        return 3;
    }
    if (second == '(' && (third == 'J' || third == 'B')) {
        s.pending[0] = 0x1B;
        s.pending[1] = '(';
        s.decodeState = JP_SINGLE;
        return 3;
    }
    return 0;
}

}  // namespace ruvjpn
