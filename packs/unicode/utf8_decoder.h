// UTF-8 as browsers decode it: each maximal subpart of an ill-formed
// sequence is one U+FFFD, and the byte that shows a sequence broken is
// decoded again as the start of whatever follows.
//
// State: b[0] the continuation bytes the character needs, b[1] those seen,
// b[4..7] the bytes held so far (lead first), so the character's original
// bytes can go with it. The bounds of the next continuation byte follow from
// the lead and how many were seen, so they are not stored.
#pragma once

#include <cstdint>

#include "packs/unicode/decoder_bytes.h"

namespace unicodeconv {

struct Utf8Decoder {
    static bool Idle(const DecoderBytes& s) { return s.b[0] == 0; }

    template <class Emit>
    static void Feed(DecoderBytes& s, unsigned char byte, Emit&& emit) {
        if (s.b[0] != 0) {
            if (InBounds(s, byte)) {
                s.b[4 + ++s.b[1]] = byte;
                if (s.b[1] == s.b[0]) Complete(s, emit);
                return;
            }
            Fail(s, emit);  // the byte starts over below
        }
        if (byte < 0x80) {
            emit(static_cast<char32_t>(byte), &byte, 1);
            return;
        }
        const int needed = Continuations(byte);
        if (needed == 0) {
            emit(kReplacement, &byte, 1);
            return;
        }
        s.b[0] = static_cast<std::uint8_t>(needed);
        s.b[1] = 0;
        s.b[4] = byte;
    }

    template <class Emit>
    static void Finish(DecoderBytes& s, Emit&& emit) {
        if (s.b[0] != 0) Fail(s, emit);
    }

    // The character at `p` when it is whole and well-formed and takes two
    // bytes or more: its length, its code point in `cp`, as DecodeRun would
    // emit it; 0 for anything else, which is left to DecodeRun and Feed.
    static int Whole(const unsigned char* p, const unsigned char* end, char32_t& cp) {
        // A run of characters may end exactly where the bytes do.
        const long left = end - p;
        if (left < 2) return 0;
        const unsigned char c = p[0];
        if (c >= 0xE0 && c <= 0xEF) {
            if (left < 3 || !SecondInBounds(c, p[1]) || !IsTrail(p[2])) return 0;
            cp = static_cast<char32_t>((c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu));
            return 3;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            if (left < 2 || !IsTrail(p[1])) return 0;
            cp = static_cast<char32_t>((c & 0x1Fu) << 6 | (p[1] & 0x3Fu));
            return 2;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (left < 4 || !SecondInBounds(c, p[1]) || !IsTrail(p[2]) || !IsTrail(p[3])) return 0;
            cp = static_cast<char32_t>((c & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu));
            return 4;
        }
        return 0;
    }

    template <class Emit>
    static int DecodeRun(DecoderBytes& s, const unsigned char* bytes, int count, Emit&& emit) {
        int i = 0;
        while (i < count) {
            const unsigned char c = bytes[i];
            if (s.b[0] != 0) {
                // A character split by the end of the last run.
                if (c < 0x80) {
                    Fail(s, emit);
                    return i;
                }
                Feed(s, c, emit);
                ++i;
                continue;
            }
            if (c < 0x80) return i;
            const unsigned char* p = bytes + i;
            const int left = count - i;
            if (c >= 0xC2 && c <= 0xDF && left >= 2 && IsTrail(p[1])) {
                emit(static_cast<char32_t>((c & 0x1Fu) << 6 | (p[1] & 0x3Fu)), p, 2);
                i += 2;
            } else if (c >= 0xE0 && c <= 0xEF && left >= 3 && SecondInBounds(c, p[1]) && IsTrail(p[2])) {
                emit(static_cast<char32_t>((c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu)), p, 3);
                i += 3;
            } else if (c >= 0xF0 && c <= 0xF4 && left >= 4 && SecondInBounds(c, p[1]) && IsTrail(p[2]) &&
                       IsTrail(p[3])) {
                emit(static_cast<char32_t>((c & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 |
                                           (p[3] & 0x3Fu)),
                     p, 4);
                i += 4;
            } else {
                Feed(s, c, emit);  // ill-formed, or cut by the end of the run
                ++i;
            }
        }
        return i;
    }

private:
    static bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

    // Continuation bytes after a lead; 0 for a byte that leads nothing.
    static int Continuations(unsigned char lead) {
        if (lead >= 0xC2 && lead <= 0xDF) return 1;
        if (lead >= 0xE0 && lead <= 0xEF) return 2;
        if (lead >= 0xF0 && lead <= 0xF4) return 3;
        return 0;
    }

    // The second byte's bounds exclude overlong forms, surrogates and code
    // points past U+10FFFF.
    static bool SecondInBounds(unsigned char lead, unsigned char byte) {
        switch (lead) {
            case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
            case 0xED: return byte >= 0x80 && byte <= 0x9F;
            case 0xF0: return byte >= 0x90 && byte <= 0xBF;
            case 0xF4: return byte >= 0x80 && byte <= 0x8F;
            default: return IsTrail(byte);
        }
    }

    static bool InBounds(const DecoderBytes& s, unsigned char byte) {
        return s.b[1] == 0 ? SecondInBounds(s.b[4], byte) : IsTrail(byte);
    }

    template <class Emit>
    static void Complete(DecoderBytes& s, Emit& emit) {
        const int length = s.b[0] + 1;
        const unsigned char held[4] = {s.b[4], s.b[5], s.b[6], s.b[7]};
        static constexpr unsigned kLeadBits[4] = {0, 0x1F, 0x0F, 0x07};
        char32_t cp = held[0] & kLeadBits[s.b[0]];
        for (int k = 1; k < length; ++k) cp = cp << 6 | (held[k] & 0x3Fu);
        s = kDecoderStart;
        emit(cp, held, length);
    }

    template <class Emit>
    static void Fail(DecoderBytes& s, Emit& emit) {
        const int length = s.b[1] + 1;
        const unsigned char held[3] = {s.b[4], s.b[5], s.b[6]};
        s = kDecoderStart;
        emit(kReplacement, held, length);
    }
};

}  // namespace unicodeconv
