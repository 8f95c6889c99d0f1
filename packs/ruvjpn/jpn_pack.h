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
#include "sjmap/sjmap.h"

namespace ruvjpn {

// decodeState
inline constexpr int32_t JP_SINGLE = 1;      // between characters, single-byte mode
inline constexpr int32_t JP_KANJI = 2;       // inside an ISO-2022-JP kanji run
inline constexpr int32_t JP_ESC = 3;         // ESC seen
inline constexpr int32_t JP_EUC_TRAIL = 4;   // first byte of an EUC-JP pair seen
inline constexpr int32_t JP_SJIS_TRAIL = 5;  // first byte of a Shift_JIS pair seen
inline constexpr int32_t JP_ESC_DOLLAR = 6;  // ESC $ seen
inline constexpr int32_t JP_ESC_PAREN = 7;   // ESC ( seen

// detectedEncoding: how the connection's first double-byte character came.
inline constexpr int32_t ENC_NONE = 0;
inline constexpr int32_t ENC_JIS = 2;
inline constexpr int32_t ENC_EUC = 4;
inline constexpr int32_t ENC_SJIS = 5;

struct SjisPair {
    unsigned char lead;
    unsigned char trail;
    friend constexpr bool operator==(SjisPair, SjisPair) = default;
};

// JIS X 0208 row/cell bytes to Shift_JIS. Every sum is modulo 256 and the
// row arithmetic truncates toward zero, so any pair in a kanji run maps to
// some pair: CR LF becomes 0x77 0x29.
// Written without branches: which way each test goes depends on the
// character, so a branch would be mispredicted half the time.
constexpr SjisPair JisToSjis(int j1, int j2) {
    int odd = j1 & 1;
    int t = (j2 + 0x7E - odd * (0x7E - 0x1F)) & 0xFF;  // odd rows: j2 + 0x1F; even: j2 + 0x7E
    t = (t + (odd & (t > 0x7E))) & 0xFF;               // odd rows skip 0x7F
    int q = (j1 - 0x21) / 2;                           // truncates toward zero, also below 0x21
    int l = (q + 0x81) & 0xFF;
    l = (l + 0x40 * (l > 0x9F)) & 0xFF;                // leads skip 0xA0..0xDF
    return {static_cast<unsigned char>(l), static_cast<unsigned char>(t)};
}

// EUC-JP to Shift_JIS: the lead loses 0x80, the trail has bit 7 inverted.
constexpr SjisPair EucToSjis(int e1, int e2) { return JisToSjis((e1 - 0x80) & 0xFF, (e2 ^ 0x80) & 0xFF); }

// JisToSjis as lookups, for the decoder's hot path: the lead depends on j1
// alone, the trail on j2 and whether j1 is odd. Filled by JisToSjis itself.
struct JisTables {
    std::array<unsigned char, 256> lead{};
    std::array<std::array<unsigned char, 256>, 2> trail{};
};
inline constexpr JisTables kJis = [] {
    JisTables t;
    for (int b = 0; b < 256; ++b) {
        t.lead[b] = JisToSjis(b, 0).lead;
        t.trail[0][b] = JisToSjis(0x22, b).trail;
        t.trail[1][b] = JisToSjis(0x21, b).trail;
    }
    return t;
}();

[[gnu::always_inline]] inline SjisPair FastJisToSjis(unsigned j1, unsigned j2) {
    return {kJis.lead[j1 & 0xFF], kJis.trail[j1 & 1][j2 & 0xFF]};
}

inline constexpr std::array<uint16_t, 11> spaceBeforeCodes = {
    0x8165, 0x8167, 0x8169, 0x816B, 0x816D, 0x816F, 0x8171, 0x8173, 0x8175, 0x8177, 0x8179,
};
inline constexpr std::array<uint16_t, 36> spaceAfterCodes = {
    0x8141, 0x8142, 0x8143, 0x8144, 0x8145, 0x8146, 0x8147, 0x8148, 0x8149,
    0x8160, 0x8163, 0x8164, 0x8166, 0x8168, 0x816A, 0x816C, 0x816E, 0x8170,
    0x8172, 0x8174, 0x8176, 0x8178, 0x817A, 0x817B, 0x817C, 0x817D, 0x817E,
    0x8180, 0x8181, 0x8182, 0x8183, 0x8184, 0x8185, 0x8186, 0x8193, 0x81E0,
};

// Every code of both lists has the lead 0x81, so membership is one bit of
// a 256-bit set over the trail byte.
struct TrailSet {
    std::array<uint64_t, 4> bits{};
    constexpr bool Has(unsigned code) const {
        return (code >> 8) == 0x81 && ((bits[(code & 0xFF) >> 6] >> (code & 63)) & 1) != 0;
    }
};

template <std::size_t N>
constexpr TrailSet MakeTrailSet(const std::array<uint16_t, N>& codes) {
    TrailSet set;
    for (uint16_t code : codes) {
        if ((code >> 8) != 0x81) throw "spacing codes must have the lead 0x81";
        set.bits[(code & 0xFF) >> 6] |= uint64_t{1} << (code & 63);
    }
    return set;
}

inline constexpr TrailSet kSpaceBefore = MakeTrailSet(spaceBeforeCodes);
inline constexpr TrailSet kSpaceAfter = MakeTrailSet(spaceAfterCodes);

constexpr bool IsSpaceBefore(unsigned code) { return kSpaceBefore.Has(code); }
constexpr bool IsSpaceAfter(unsigned code) { return kSpaceAfter.Has(code); }

constexpr bool IsSjisLead(unsigned byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

// The same as one lookup: which of the two ranges a lead falls in is up to
// the text, and a branch on it would be mispredicted often.
inline constexpr std::array<bool, 256> kSjisLead = [] {
    std::array<bool, 256> lead{};
    for (unsigned b = 0; b < 256; ++b) lead[b] = IsSjisLead(b);
    return lead;
}();

// The row of a lead among the 60 leads, in byte order; 0 for other bytes,
// which no converted unit begins with.
inline constexpr std::array<uint8_t, 256> kLeadRow = [] {
    std::array<uint8_t, 256> rows{};
    uint8_t row = 0;
    for (unsigned b = 0; b < 256; ++b)
        if (IsSjisLead(b)) rows[b] = row++;
    return rows;
}();

// The row of the Shift_JIS lead that a JIS X 0208 row byte becomes.
inline constexpr std::array<uint8_t, 256> kJisRow = [] {
    std::array<uint8_t, 256> rows{};
    for (unsigned b = 0; b < 256; ++b) rows[b] = kLeadRow[kJis.lead[b]];
    return rows;
}();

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
        if (byte >= 0xA1 && byte <= 0xFE && s.detectedEncoding != ENC_SJIS) {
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
    case JP_EUC_TRAIL: {
        s.pending[1] = byte;
        if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_EUC;
        SjisPair p = EucToSjis(s.pending[0], byte);
        unit[0] = p.lead;
        unit[1] = p.trail;
        s.decodeState = JP_SINGLE;
        return 2;
    }
    case JP_SJIS_TRAIL:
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

// A whole character at `at` that DecodeByte would complete into a
// converted unit: a Shift_JIS or EUC-JP pair between characters, or a JIS
// X 0208 pair in a kanji run. The state ends as after DecodeByte.
[[gnu::always_inline]] inline bool DecodePair(unsigned char* unit, const unsigned char* at, packframe::DecoderState& s) {
    unsigned first = at[0];
    unsigned second = at[1];
    if (s.decodeState == JP_SINGLE) {
        // A connection keeps its encoding, so this branch is well predicted.
        if (s.detectedEncoding != ENC_SJIS && first >= 0xA1 && first <= 0xFE) {
            s.pending[0] = static_cast<uint8_t>(first);
            s.pending[1] = static_cast<uint8_t>(second);
            if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_EUC;
            SjisPair p = FastJisToSjis(first - 0x80, second ^ 0x80);
            packframe::StorePair(unit, p.lead, p.trail);
            return true;
        }
        if (kSjisLead[first]) {
            s.pending[0] = static_cast<uint8_t>(first);
            if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_SJIS;
            packframe::StorePair(unit, first, second);
            return true;
        }
        return false;
    }
    // Only rows and cells 0x21..0x7E: other pairs need not come out converted.
    if (s.decodeState == JP_KANJI && s.pending[0] == 0 && first - 0x21 < 0x5E && second - 0x21 < 0x5E) {
        s.pending[1] = static_cast<uint8_t>(second);
        if (s.detectedEncoding == ENC_NONE) s.detectedEncoding = ENC_JIS;
        SjisPair p = FastJisToSjis(first, second);
        packframe::StorePair(unit, p.lead, p.trail);
        return true;
    }
    return false;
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
