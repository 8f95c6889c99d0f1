// ruvjpn: Japanese in ISO-2022-JP, EUC-JP and Shift_JIS, even mixed in one
// stream. The decoder brings every double-byte character to its Shift_JIS
// code; sjmap turns that into UTF-16 after code page 932. Outside plain
// text a blank goes before opening brackets and quotes, and after
// punctuation, closing brackets and operators.
#pragma once

#include <array>
#include <cstdint>

#include "packs/frame/html_convert.h"
#include "packs/frame/reference.h"
#include "packs/ruvjpn/jpn_codes.h"
#include "packs/ruvjpn/jpn_decoder.h"
#include "sjmap/sjmap.h"

namespace ruvjpn {

struct Pack {
    static constexpr bool kSpacing = true;

    [[gnu::always_inline]] static int DecodeByte(unsigned char* unit, unsigned char byte, packframe::DecoderState& s) {
        return ruvjpn::DecodeByte(unit, byte, s);
    }
    [[gnu::always_inline]] static int SkipSilent(const unsigned char* at, const unsigned char* end,
                                                 packframe::DecoderState& s) {
        return ruvjpn::SkipEscape(at, end, s);
    }
    static constexpr int32_t kGround = JP_SINGLE;
    static constexpr bool IsPlain(unsigned char byte) { return byte < 0x80 && byte != 0x1B; }
    [[gnu::always_inline]] static bool DecodePair(unsigned char* unit, const unsigned char* at,
                                                  packframe::DecoderState& s) {
        return ruvjpn::DecodePair(unit, at, s);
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
    // second byte, whatever that byte is.
    struct References {
        std::array<std::array<uint64_t, 256>, 60> cells;
        References() {
            for (unsigned lead = 0; lead < 256; ++lead) {
                if (!IsSjisLead(lead)) continue;
                for (unsigned trail = 0; trail < 256; ++trail) {
                    const unsigned char unit[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                    unsigned code = lead << 8 | trail;
                    cells[kLeadRow[lead]][trail] = packframe::MakeReference(CodeUnit(unit)) |
                                                   (IsSpaceBefore(code) ? packframe::kBlankBefore : 0) |
                                                   (IsSpaceAfter(code) ? packframe::kBlankAfter : 0);
                }
            }
        }
    };

    static const References& ReferenceTable() {
        static const References table;
        return table;
    }

    static uint64_t ReferenceOf(const References& references, const unsigned char* unit) {
        return references.cells[kLeadRow[unit[0]]][unit[1]];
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
            writer.Put(ReferenceOf(references, unit));
            at += 2;
        }
        if (s.decodeState == JP_SINGLE && s.detectedEncoding == ENC_SJIS) {
            while (end - at >= 2 && kSjisLead[at[0]] && !writer.Full()) {
                writer.Put(references.cells[kLeadRow[at[0]]][at[1]]);
                at += 2;
            }
        } else if (s.decodeState == JP_SINGLE) {
            while (end - at >= 2 && !writer.Full()) {
                unsigned first = at[0];
                unsigned second = at[1];
                if (first - 0xA1 < 0x5E)
                    writer.Put(references.cells[kJisRow[first & 0x7F]][kJis.trail[first & 1][second ^ 0x80]]);
                else if (kSjisLead[first])
                    writer.Put(references.cells[kLeadRow[first]][second]);
                else
                    break;
                at += 2;
            }
        } else if (s.decodeState == JP_KANJI && s.pending[0] == 0) {
            while (end - at >= 2 && at[0] - 0x21u < 0x5E && at[1] - 0x21u < 0x5E && !writer.Full()) {
                writer.Put(references.cells[kJisRow[at[0]]][kJis.trail[at[0] & 1][at[1]]]);
                at += 2;
            }
        }
        return at;
    }
};

}  // namespace ruvjpn
