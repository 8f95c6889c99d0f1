// ISO-2022-JP as browsers decode it (the WHATWG Encoding Standard): ASCII,
// JIS X 0201 Roman, half-width katakana and JIS X 0208, each chosen by its
// escape; an escape right after another is an error, as is one that names
// nothing (its bytes after ESC are decoded again).
//
// Every byte is below 0x80, and past an escape may mean something else
// than its ASCII character: the decoder is idle only in ASCII with the
// escape's mark cleared, and there ESC itself is no ASCII character
// (kShifts): the converter hands it to Feed.
#pragma once

#include <cstdint>

#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/eucjp_table.h"

namespace unicodeconv {

struct Iso2022JpDecoder {
    enum Mode : std::uint8_t { kInAscii = 0, kInRoman, kInKatakana, kInLead, kTrail, kEscapeStart, kEscape };
    struct State {
        std::uint8_t mode;    // Mode
        std::uint8_t output;  // the character set an escape chose last (kInAscii..kInLead)
        std::uint8_t lead;    // kTrail: the JIS X 0208 lead; kEscape: '$' or '('
        std::uint8_t escaped; // the last thing read was an escape (the output flag)
        std::uint8_t unused[4];
    };
    static_assert(sizeof(State) == kDecoderStateBytes);

    static constexpr bool kShifts = true;
    static bool Idle(const State& s) { return s.mode == kInAscii && s.escaped == 0; }
    // No character is read whole: each byte's meaning depends on the escapes before it.
    static int Whole(const unsigned char*, const unsigned char*, char32_t&) { return 0; }

    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        switch (s.mode) {
        case kEscapeStart:
            if (byte == '$' || byte == '(') {
                s.lead = byte;
                s.mode = kEscape;
                return;
            }
            Broken(s, emit, nullptr, 0);
            Feed(s, byte, emit);
            return;
        case kEscape: {
            const unsigned char lead = s.lead;
            Mode chosen = kEscape;
            if (lead == '(' && byte == 'B') chosen = kInAscii;
            if (lead == '(' && byte == 'J') chosen = kInRoman;
            if (lead == '(' && byte == 'I') chosen = kInKatakana;
            if (lead == '$' && (byte == '@' || byte == 'B')) chosen = kInLead;
            if (chosen != kEscape) {
                const bool twice = s.escaped != 0;
                s = {chosen, chosen, 0, 1, {}};
                if (twice) emit(kReplacement, nullptr, 0);
                return;
            }
            Broken(s, emit, nullptr, 0);
            Feed(s, lead, emit);
            Feed(s, byte, emit);
            return;
        }
        case kTrail:
            if (byte == 0x1B) {
                s.mode = kEscapeStart;
                emit(kReplacement, &s.lead, 1);
                return;
            }
            s.mode = kInLead;
            if (byte >= 0x21 && byte <= 0x7E) {
                const unsigned char code[2] = {s.lead, byte};
                const char32_t cp = kJis0208[(s.lead - 0x21) * 94 + byte - 0x21];
                emit(cp, code, 2);
                return;
            }
            emit(kReplacement, &byte, 1);
            return;
        default:
            break;
        }
        if (byte == 0x1B) {
            s.mode = kEscapeStart;
            return;
        }
        if (s.mode == kInLead && byte >= 0x21 && byte <= 0x7E) {
            s.escaped = 0;
            s.lead = byte;
            s.mode = kTrail;
            return;
        }
        s.escaped = 0;
        emit(Single(s, byte), &byte, 1);
    }

    template <class Emit>
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        int i = 0;
        for (; i < count && !(Idle(s) && bytes[i] < 0x80 && bytes[i] != 0x1B); ++i) Feed(s, bytes[i], emit);
        return i;
    }

    template <class Emit>
    static void Finish(State& s, Emit&& emit) {
        if (s.mode == kTrail) {
            emit(kReplacement, &s.lead, 1);
        } else if (s.mode == kEscapeStart) {
            Broken(s, emit, nullptr, 0);
        } else if (s.mode == kEscape) {
            const unsigned char lead = s.lead;
            Broken(s, emit, nullptr, 0);
            Feed(s, lead, emit);
            Finish(s, emit);
            return;
        }
        s = {};
    }

private:
    // A byte in a character set of single bytes: its character, or U+FFFD
    // (in JIS X 0208, a byte that is no lead).
    static char32_t Single(State& s, unsigned char byte) {
        switch (s.mode) {
        case kInAscii:
        case kInRoman:
            if (byte == 0x0E || byte == 0x0F || byte >= 0x80) return kReplacement;
            if (s.mode == kInRoman && byte == 0x5C) return 0xA5;
            if (s.mode == kInRoman && byte == 0x7E) return 0x203E;
            return byte;
        case kInKatakana:
            if (byte >= 0x21 && byte <= 0x5F) return static_cast<char32_t>(0xFF61 - 0x21 + byte);
            return kReplacement;
        default:
            return kReplacement;
        }
    }

    // An escape that chose nothing: U+FFFD, and the character set before it.
    template <class Emit>
    static void Broken(State& s, Emit& emit, const unsigned char* bytes, int length) {
        s.mode = s.output;
        s.escaped = 0;
        s.lead = 0;
        emit(kReplacement, bytes, length);
    }
};

}  // namespace unicodeconv
