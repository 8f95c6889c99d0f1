// ruvjpn's codes: decoder states, the JIS and EUC-JP to Shift_JIS
// arithmetic, the spacing lists, and lookups made from them at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// JIS X 0208 has 94 rows of 94 cells, bytes 0x21..0x7E; EUC-JP sets the
// high bit of both, so its leads are 0xA1..0xFE.
inline constexpr unsigned kJisFirst = 0x21;
inline constexpr unsigned kEucFirst = 0xA1;
inline constexpr unsigned kEucLeads = 94;

constexpr bool IsEucLead(unsigned byte) { return byte - kEucFirst < kEucLeads; }
constexpr bool IsJisByte(unsigned byte) { return byte - kJisFirst < kEucLeads; }

struct SjisPair {
    unsigned char lead;
    unsigned char trail;
    friend constexpr bool operator==(SjisPair, SjisPair) = default;
};

// JIS X 0208 row/cell bytes to Shift_JIS. Every sum is modulo 256 and the
// row arithmetic truncates toward zero, so any pair in a kanji run maps to
// some pair: CR LF becomes 0x77 0x29. Written without branches: which way
// each test goes depends on the character, so a branch would be
// mispredicted half the time.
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

}  // namespace ruvjpn
