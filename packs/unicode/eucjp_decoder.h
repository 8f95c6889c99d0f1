// EUC-JP as browsers decode it: ASCII, two bytes 0xA1..0xFE of JIS X 0208,
// 0x8E and a byte 0xA1..0xDF for half-width katakana, and 0x8F and two
// bytes 0xA1..0xFE of JIS X 0212.
//
// A byte that breaks a character is given back and decoded again when it
// is ASCII; any other is taken into the U+FFFD with the bytes held.
#pragma once

#include <cstdint>

#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/eucjp_table.h"

namespace unicodeconv {

struct EucJpDecoder {
    // The bytes of a character under way; 0 for those not seen yet.
    struct State {
        std::uint8_t first;   // 0x8E, 0x8F or a JIS X 0208 lead
        std::uint8_t second;  // the JIS X 0212 lead after 0x8F
        std::uint8_t unused[6];
    };
    static_assert(sizeof(State) == kDecoderStateBytes);

    static bool Idle(const State& s) { return s.first == 0; }

    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        const unsigned char first = s.first, second = s.second;
        if (first == 0) {
            if (byte < 0x80) {
                emit(static_cast<char32_t>(byte), &byte, 1);
            } else if (byte == 0x8E || byte == 0x8F || IsJis(byte)) {
                s.first = byte;
            } else {
                emit(kReplacement, &byte, 1);
            }
            return;
        }
        if (first == 0x8F && second == 0 && IsJis(byte)) {
            s.second = byte;
            return;
        }
        s = {};
        const int held = second != 0 ? 2 : 1;
        const unsigned char code[3] = {first, held == 2 ? second : byte, byte};
        char32_t cp = kReplacement;
        if (first == 0x8E && IsKana(byte)) {
            cp = Kana(byte);
        } else if (first != 0x8E && IsJis(byte)) {
            const unsigned char lead = held == 2 ? second : first;
            if (IsJis(lead)) cp = (held == 2 ? kJis0212 : kJis0208)[Pointer(lead, byte)];
        }
        if (cp != kReplacement) {
            emit(cp, code, held + 1);
        } else if (byte < 0x80) {
            emit(kReplacement, code, held);
            emit(static_cast<char32_t>(byte), &byte, 1);
        } else {
            emit(kReplacement, code, held + 1);
        }
    }

    template <class Emit>
    static void Finish(State& s, Emit&& emit) {
        if (s.first == 0) return;
        const unsigned char held[2] = {s.first, s.second};
        s = {};
        emit(kReplacement, held, held[1] != 0 ? 2 : 1);
    }

    // The assigned code at `p` when it is whole: its length, its code point
    // in `cp`, as DecodeRun would emit it; 0 for anything else, which is
    // left to DecodeRun and Feed.
    static int Whole(const unsigned char* p, const unsigned char* end, char32_t& cp) {
        if (end - p < 2) return 0;
        if (IsJis(p[0]) && IsJis(p[1])) {
            cp = kJis0208[Pointer(p[0], p[1])];
            return cp != kReplacement ? 2 : 0;
        }
        if (p[0] == 0x8E && IsKana(p[1])) {
            cp = Kana(p[1]);
            return 2;
        }
        if (p[0] == 0x8F && end - p >= 3 && IsJis(p[1]) && IsJis(p[2])) {
            cp = kJis0212[Pointer(p[1], p[2])];
            return cp != kReplacement ? 3 : 0;
        }
        return 0;
    }

    template <class Emit>
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        return DecodeWholeRun<EucJpDecoder>(s, bytes, count, emit);
    }

private:
    static bool IsJis(unsigned char byte) { return byte >= 0xA1 && byte <= 0xFE; }
    static bool IsKana(unsigned char byte) { return byte >= 0xA1 && byte <= 0xDF; }
    static char32_t Kana(unsigned char byte) { return static_cast<char32_t>(0xFF61 - 0xA1 + byte); }
    static int Pointer(unsigned char lead, unsigned char trail) { return (lead - 0xA1) * 94 + trail - 0xA1; }
};

}  // namespace unicodeconv
