// UTF-8 as browsers decode it: each maximal subpart of an ill-formed
// sequence is one U+FFFD, and the byte that shows a sequence broken is
// decoded again as the start of whatever follows.
//
#pragma once

#include <cstdint>

#include "packs/unicode/decoder_bytes.h"

namespace unicodeconv {

struct Utf8Decoder {
    // A character under way.
    struct State {
        std::uint8_t needed;  // continuation bytes it takes; 0 for none under way
        std::uint8_t seen;    // continuation bytes held
        std::uint8_t lower;   // the bounds of the next continuation byte, which
        std::uint8_t upper;   // exclude overlong forms, surrogates and past U+10FFFF
        std::uint8_t held[4];  // the bytes so far, lead first, so they can go with it
    };
    static_assert(sizeof(State) == kDecoderStateBytes);

    static bool Idle(const State& s) { return s.needed == 0; }

    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        if (s.needed != 0) {
            if (byte >= s.lower && byte <= s.upper) {
                s.held[++s.seen] = byte;
                s.lower = 0x80;
                s.upper = 0xBF;
                if (s.seen == s.needed) Complete(s, emit);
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
        const Bounds second = SecondBounds(byte);
        s = {static_cast<std::uint8_t>(needed), 0, second.lower, second.upper, {byte}};
    }

    template <class Emit>
    static void Finish(State& s, Emit&& emit) {
        if (s.needed != 0) Fail(s, emit);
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
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        int i = 0;
        while (i < count) {
            const unsigned char c = bytes[i];
            if (s.needed != 0) {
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

    struct Bounds {
        std::uint8_t lower, upper;
    };
    // The second byte's bounds exclude overlong forms, surrogates and code
    // points past U+10FFFF.
    static Bounds SecondBounds(unsigned char lead) {
        switch (lead) {
            case 0xE0: return {0xA0, 0xBF};
            case 0xED: return {0x80, 0x9F};
            case 0xF0: return {0x90, 0xBF};
            case 0xF4: return {0x80, 0x8F};
            default: return {0x80, 0xBF};
        }
    }
    static bool SecondInBounds(unsigned char lead, unsigned char byte) {
        const Bounds bounds = SecondBounds(lead);
        return byte >= bounds.lower && byte <= bounds.upper;
    }

    template <class Emit>
    static void Complete(State& s, Emit& emit) {
        const int length = s.needed + 1;
        const unsigned char held[4] = {s.held[0], s.held[1], s.held[2], s.held[3]};
        static constexpr unsigned kLeadBits[4] = {0, 0x1F, 0x0F, 0x07};
        char32_t cp = held[0] & kLeadBits[s.needed];
        for (int k = 1; k < length; ++k) cp = cp << 6 | (held[k] & 0x3Fu);
        s = {};
        emit(cp, held, length);
    }

    template <class Emit>
    static void Fail(State& s, Emit& emit) {
        const int length = s.seen + 1;
        const unsigned char held[3] = {s.held[0], s.held[1], s.held[2]};
        s = {};
        emit(kReplacement, held, length);
    }
};

}  // namespace unicodeconv
