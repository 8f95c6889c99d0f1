// gb18030 as browsers decode it, for pages labelled gb18030, GBK or GB2312:
// one byte for ASCII (and 0x80 for the euro sign), two bytes for the GBK
// codes, four bytes (lead, digit, lead, digit) for the rest of Unicode; the
// GB18030-2022 mapping of the WHATWG index.
//
// A byte that breaks a character is given back and decoded again, and so
// are the held bytes after the first: a broken four-byte code yields U+FFFD
// for its first byte and then its digit as the ASCII character it is.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "packs/unicode/decoder_bytes.h"
#include "packs/unicode/gb18030_table.h"

namespace unicodeconv {

struct Gb18030Decoder {
    // The bytes of a character under way; 0 for those not seen yet.
    struct State {
        std::uint8_t first;   // a lead
        std::uint8_t second;  // a digit: a four-byte code
        std::uint8_t third;   // its second lead
        std::uint8_t unused[5];
    };
    static_assert(sizeof(State) == kDecoderStateBytes);

    static bool Idle(const State& s) { return s.first == 0; }

    template <class Emit>
    static void Feed(State& s, unsigned char byte, Emit&& emit) {
        const unsigned char first = s.first, second = s.second, third = s.third;
        if (third != 0) {
            s = {};
            if (IsDigit(byte)) {
                const unsigned char code[4] = {first, second, third, byte};
                const char32_t cp = FourByte(Pointer(first, second, third, byte));
                emit(cp == 0 ? kReplacement : cp, code, 4);
                return;
            }
            emit(kReplacement, &first, 1);
            Start(s, second, emit);
            Start(s, third, emit);
            Feed(s, byte, emit);
            return;
        }
        if (second != 0) {
            if (IsLead(byte)) {
                s.third = byte;
                return;
            }
            s = {};
            emit(kReplacement, &first, 1);
            Start(s, second, emit);
            Start(s, byte, emit);
            return;
        }
        if (first != 0) {
            if (IsDigit(byte)) {
                s.second = byte;
                return;
            }
            s = {};
            const unsigned char code[2] = {first, byte};
            if (IsTrail(byte)) {
                emit(static_cast<char32_t>(kGb18030TwoByte[TwoBytePointer(first, byte)]), code, 2);
            } else if (byte < 0x80) {
                emit(kReplacement, code, 1);
                Start(s, byte, emit);
            } else {
                emit(kReplacement, code, 2);  // 0xFF: no character, and taken with the lead
            }
            return;
        }
        Start(s, byte, emit);
    }

    template <class Emit>
    static void Finish(State& s, Emit&& emit) {
        if (s.first == 0) return;
        const int length = s.third != 0 ? 3 : s.second != 0 ? 2 : 1;
        const unsigned char held[3] = {s.first, s.second, s.third};
        s = {};
        emit(kReplacement, held, length);
    }

    // The two-byte code at `p` when it is whole: 2, its code point in `cp`,
    // as DecodeRun would emit it; 0 for anything else (four-byte codes
    // among them), which is left to DecodeRun and Feed.
    static int Whole(const unsigned char* p, const unsigned char* end, char32_t& cp) {
        if (end - p < 2 || !IsLead(p[0]) || !IsTrail(p[1])) return 0;
        cp = static_cast<char32_t>(kGb18030TwoByte[TwoBytePointer(p[0], p[1])]);
        return 2;
    }

    template <class Emit>
    static int DecodeRun(State& s, const unsigned char* bytes, int count, Emit&& emit) {
        return DecodeWholeRun<Gb18030Decoder>(s, bytes, count, emit);
    }

private:
    static bool IsLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
    static bool IsDigit(unsigned char byte) { return byte >= 0x30 && byte <= 0x39; }
    // A trail's cell in its row, kNoTrail for a byte that trails nothing:
    // one load, with no branch on which side of 0x7F the trail is.
    static constexpr uint8_t kNoTrail = 0xFF;
    static constexpr std::array<uint8_t, 256> kTrailCell = [] {
        std::array<uint8_t, 256> cells{};
        for (int b = 0; b < 256; ++b)
            cells[b] = b < 0x40 || b == 0x7F || b == 0xFF ? kNoTrail : static_cast<uint8_t>(b - (b < 0x7F ? 0x40 : 0x41));
        return cells;
    }();
    static bool IsTrail(unsigned char byte) { return kTrailCell[byte] != kNoTrail; }

    // `trail` is a trail byte.
    static int TwoBytePointer(unsigned char lead, unsigned char trail) { return (lead - 0x81) * 190 + kTrailCell[trail]; }

    static std::uint32_t Pointer(unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4) {
        return static_cast<std::uint32_t>(((b1 - 0x81) * 10 * 126 * 10) + ((b2 - 0x30) * 10 * 126) +
                                          ((b3 - 0x81) * 10) + (b4 - 0x30));
    }

    // The code point of a four-byte pointer, or 0 where there is none.
    static char32_t FourByte(std::uint32_t pointer) {
        if ((pointer >= kGb18030BmpPointers && pointer < 189000) || pointer > 1237575) return 0;
        if (pointer == 7457) return 0xE7C7;  // the one pointer the range table does not give
        const Gb18030Range* range =
            std::upper_bound(kGb18030Ranges, kGb18030Ranges + kGb18030RangeCount, pointer,
                             [](std::uint32_t p, const Gb18030Range& r) { return p < r.pointer; }) - 1;
        return static_cast<char32_t>(range->codePoint + (pointer - range->pointer));
    }

    // A byte with nothing under way.
    template <class Emit>
    static void Start(State& s, unsigned char byte, Emit& emit) {
        if (byte < 0x80) {
            emit(static_cast<char32_t>(byte), &byte, 1);
        } else if (byte == 0x80) {
            emit(char32_t{0x20AC}, &byte, 1);
        } else if (byte == 0xFF) {
            emit(kReplacement, &byte, 1);
        } else {
            s.first = byte;
        }
    }
};

}  // namespace unicodeconv
