// ruvjpn: Japanese in ISO-2022-JP, EUC-JP and Shift_JIS, even mixed in one
// stream. The decoder brings every double-byte character to its Shift_JIS
// code; sjmap turns that into UTF-16 after code page 932. Outside plain
// text a blank goes before opening brackets and quotes, and after
// punctuation, closing brackets and operators.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "packs/frame/html_convert.h"
#include "packs/frame/reference.h"
#include "packs/ruvjpn/jpn_codes.h"
#include "packs/ruvjpn/jpn_decoder.h"
#include "sjmap/sjmap.h"

namespace ruvjpn {

// Whether the first kBytes bytes of `word` (2 or 4) are all JIS X 0208
// bytes, 0x21..0x7E: a byte below would borrow and one above would carry
// into its top bit, and the lowest such byte is marked before it can
// disturb the next.
template <int kBytes>
constexpr bool AllJisBytes(uint32_t word) {
    constexpr uint32_t ones = kBytes == 4 ? 0x01010101u : 0x0101u;
    return (((word - ones * kJisFirst) | (word + ones)) & (ones * 0x80)) == 0;
}
static_assert([] {
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t other : {0x21u, 0x7Eu, 0x00u, 0x20u, 0x7Fu, 0x80u, 0xFFu}) {
            const bool both = IsJisByte(b) && IsJisByte(other);
            if (AllJisBytes<2>(b | other << 8) != both || AllJisBytes<2>(other | b << 8) != both) return false;
            if (AllJisBytes<4>(0x2121u | (b | other << 8) << 16) != both || AllJisBytes<4>(other | b << 8 | 0x7E7E0000u) != both)
                return false;
        }
    return true;
}());

struct Pack {
    static constexpr bool kSpacing = true;

    [[gnu::always_inline]] static int DecodeByte(unsigned char* unit, unsigned char byte, packframe::DecoderState& s) {
        return ruvjpn::DecodeByte(unit, byte, s);
    }
    [[gnu::always_inline]] static int SkipSilent(const unsigned char* at, const unsigned char* end,
                                                 packframe::DecoderState& s) {
        return ruvjpn::SkipEscape(at, end, s);
    }
    static constexpr int kShiftByte = 0x1B;
    [[gnu::always_inline]] static bool DropsLead(unsigned char byte, packframe::DecoderState& s) {
        return ruvjpn::DropLead(byte, s);
    }
    static constexpr int32_t kGround = JP_SINGLE;
    static constexpr bool IsPlain(unsigned char byte) { return byte < 0x80 && byte != 0x1B; }
    static constexpr uint64_t PlainStops(uint64_t word) {
        return packframe::HighBytes(word) | packframe::BytesEqual(word, 0x1B);
    }
    [[gnu::always_inline]] static bool StartsPair(const unsigned char* at, const packframe::DecoderState& s) {
        return ruvjpn::StartsPair(at, s);
    }

    // Shift_JIS leads outside tags; every other unit passes through, so a
    // character inside a tag keeps its Shift_JIS bytes.
    static bool IsConverted(unsigned char first) { return kSjisLead[first]; }

    // There is no OEM code page 932 on this host, so sjmap always converts:
    // the unit with a NUL after it, the first code unit it writes.
    static uint16_t CodeUnit(const unsigned char* unit) {
        const char text[3] = {static_cast<char>(unit[0]), static_cast<char>(unit[1]), 0};
        char16_t wide[4] = {u'\uFFFD'};
        sjis2unicode(text, wide, 4);
        return static_cast<uint16_t>(wide[0]);
    }

    // The reference of every unit a converted lead can begin, asked of
    // sjmap once for the life of the library: a row per lead, a cell per
    // second byte, whatever that byte is, each cell with the blanks its
    // character takes. The same cells once more by EUC-JP lead, so that an
    // EUC-JP pair, or a JIS X 0208 pair with its high bits set, finds its
    // cell in one lookup. `end` is the cell a copy past the last one reads.
    //
    // The Shift_JIS and EUC-JP loops find a pair's row from its first byte
    // alone: sjisRow and eucRow hold the row each first byte begins in that
    // loop's encoding, and nullptr where it begins none, so that a pair
    // costs one test of its first byte and one of its second. The JIS X
    // 0208 loop finds the cell from both bytes at once (PutJisPairs).
    struct References {
        std::array<std::array<packframe::SpacedReference, 256>, 60> cells;
        std::array<std::array<packframe::SpacedReference, 256>, kEucLeads> euc;
        packframe::SpacedReference end{};
        std::array<const packframe::SpacedReference*, 256> sjisRow{};
        std::array<const packframe::SpacedReference*, 256> eucRow{};
        References() {
            for (unsigned first = 0; first < 256; ++first) {
                if (kSjisLead[first]) sjisRow[first] = cells[kLeadRow[first]].data();
                if (IsEucLead(first)) eucRow[first] = euc[first - kEucFirst].data();
                else if (kSjisLead[first]) eucRow[first] = cells[kLeadRow[first]].data();
            }
            for (unsigned lead = 0; lead < 256; ++lead) {
                if (!IsSjisLead(lead)) continue;
                for (unsigned trail = 0; trail < 256; ++trail) {
                    const unsigned char unit[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                    unsigned code = lead << 8 | trail;
                    cells[kLeadRow[lead]][trail] = packframe::MakeSpacedReference(
                        packframe::MakeReference(CodeUnit(unit)) |
                        (IsSpaceBefore(code) ? packframe::kBlankBefore : 0) |
                        (IsSpaceAfter(code) ? packframe::kBlankAfter : 0));
                }
            }
            for (unsigned row = 0; row < kEucLeads; ++row) {
                for (unsigned second = 0; second < 256; ++second) {
                    SjisPair sjis = EucToSjis(static_cast<int>(kEucFirst + row), static_cast<int>(second));
                    euc[row][second] = cells[kLeadRow[sjis.lead]][sjis.trail];
                }
            }
        }
    };

    static const References& ReferenceTable() {
        static const References table;
        return table;
    }

    [[gnu::always_inline]] static const packframe::SpacedReference& CellOf(const References& references,
                                                                          const unsigned char* unit) {
        return references.cells[kLeadRow[unit[0]]][unit[1]];
    }

    static uint64_t ReferenceOf(const References& references, const unsigned char* unit) {
        return packframe::WordOf(CellOf(references, unit));
    }

    // DecodePair over a run of characters, with the run's encoding settled
    // once instead of for every pair, and each character's cell found
    // straight from its bytes: Shift_JIS once the connection is known to be
    // Shift_JIS; EUC-JP (and Shift_JIS leads below 0xA0) otherwise; JIS X
    // 0208 inside a kanji run. Until the connection's first character the
    // encoding is open, so that one goes through DecodePair.
    template <class Writer>
    [[gnu::always_inline]] static const unsigned char* DecodePairs(const unsigned char* at, const unsigned char* end,
                                                                   packframe::DecoderState& s,
                                                                   const References& references, Writer& writer) {
        while (s.detectedEncoding == ENC_NONE) {
            unsigned char unit[2];
            if (end - at < 2 || writer.Full() || !ruvjpn::DecodePair(unit, at, s)) return at;
            writer.Put(CellOf(references, unit));
            at += 2;
        }
        using Cell = const packframe::SpacedReference*;
        // One branch for both bytes: where a run of characters ends is up
        // to the page.
        if (s.decodeState == JP_SINGLE) {
            const auto& rows = s.detectedEncoding == ENC_SJIS ? references.sjisRow : references.eucRow;
            auto pair = [&](const unsigned char* bytes, Cell& cell) __attribute__((always_inline)) {
                const packframe::SpacedReference* row = rows[bytes[0]];
                if ((row == nullptr) | !packframe::CanTrail(bytes[1])) return false;
                cell = row + bytes[1];
                return true;
            };
            return packframe::PutPairs<Cell>(at, end, writer, pair);
        }
        if (s.decodeState == JP_KANJI && s.pending[0] == 0) return PutJisPairs(at, end, references, writer);
        return at;
    }

    // The JIS X 0208 pairs of a kanji run, two at a time while both are
    // pairs: one test for four bytes, and each cell found from the pair's
    // bytes as one number (row and cell are the EUC-JP table's, offset by
    // the high bits JIS lacks). Stops as PutPairs does.
    template <class Writer>
    [[gnu::always_inline]] static const unsigned char* PutJisPairs(const unsigned char* at, const unsigned char* end,
                                                                   const References& references, Writer& writer) {
        // euc[first - 0x21][second | 0x80] for the pair first, second: the
        // table's address less the offset the smallest pair's number has,
        // so that a pair costs no subtraction.
        constexpr uintptr_t kOffset = ((kJisFirst << 8) - 0x80) * sizeof(packframe::SpacedReference);
        const auto* cells = reinterpret_cast<const packframe::SpacedReference*>(
            reinterpret_cast<uintptr_t>(references.euc[0].data()) - kOffset);
        auto cell = [&](unsigned pair) __attribute__((always_inline)) -> const packframe::SpacedReference& {
            return cells[__builtin_bswap16(static_cast<uint16_t>(pair))];
        };
        for (;;) {
            long pairs = static_cast<long>(static_cast<unsigned long>(end - at) >> 1);
            long room = writer.Room();
            if (room < pairs) pairs = room;
            if (pairs <= 0) return at;
            const unsigned char* stop = at + 2 * pairs;
            for (; stop - at >= 4; at += 4) {
                uint32_t two;
                std::memcpy(&two, at, 4);
                if (!AllJisBytes<4>(two)) break;
                writer.Put(cell(two & 0xFFFF));
                writer.Put(cell(two >> 16));
            }
            if (at < stop) {
                uint16_t one;
                std::memcpy(&one, at, 2);
                if (!AllJisBytes<2>(one)) return at;
                writer.Put(cell(one));
                at += 2;
                // A pair that ended the fours early: the loop counts again.
            }
        }
    }
};

}  // namespace ruvjpn
