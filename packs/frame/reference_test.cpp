// Reference words and the packs' tables of them, held against glibc's
// iconv and the spacing lists.
#include "packs/frame/reference.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "packs/ruvbig5/big5_pack.h"
#include "packs/ruvgb/gb_pack.h"
#include "packs/ruvjpn/jpn_pack.h"

namespace {

std::string TextOf(uint64_t word) {
    char bytes[8];
    std::memcpy(bytes, &word, 8);
    return std::string(bytes, static_cast<std::size_t>(packframe::ReferenceLength(word)));
}

TEST(Reference, EveryCodeUnitAsUnsignedDecimal) {
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "&#%u;", code);
        uint64_t word = packframe::MakeReference(static_cast<uint16_t>(code));
        ASSERT_EQ(TextOf(word), expected) << code;
        ASSERT_EQ(word & packframe::kBlanks, 0u) << code;
    }
    static_assert(packframe::ReferenceLength(packframe::MakeReference(0xFF5E)) == 8);
    static_assert(packframe::ReferenceLength(packframe::MakeReference(7)) == 4);
}

// The code unit glibc's iconv gives for one pair in `encoding`, or -1 when
// it maps the pair to nothing or to more than one unit: an independent
// source for what the packs' tables must hold.
int IconvUnit(const char* encoding, unsigned lead, unsigned trail) {
    iconv_t cd = iconv_open("UTF-16LE", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    unsigned char out[8];
    char* from = in;
    char* to = reinterpret_cast<char*>(out);
    std::size_t inLeft = 2, outLeft = sizeof out;
    std::size_t converted = iconv(cd, &from, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (converted == static_cast<std::size_t>(-1) || inLeft != 0 || outLeft != sizeof out - 2) return -1;
    return out[0] | out[1] << 8;
}

uint64_t Unmarked(uint64_t word) { return word & ~packframe::kBlanks; }

struct TableCase {
    const char* what;
    const char* encoding;
    unsigned leadFirst, leadLast, trailFirst, trailLast;
    uint64_t (*lookup)(unsigned lead, unsigned trail);
    unsigned leftOut;  // a code the table deliberately maps elsewhere, or 0
};

const TableCase kTables[] = {
    // GB2312 in full; 0xA1AC is U+2225 (PARALLEL TO), as the browser's fonts have it.
    {"GB2312", "GB2312", 0xA1, 0xF7, 0xA1, 0xFE,
     [](unsigned lead, unsigned trail) { return ruvgb::Pack::ReferenceOf(ruvgb::Pack::ReferenceTable(), lead, trail); },
     0xA1AC},
    // The hanzi of Big5 (both levels), where every Big5 variant agrees.
    {"Big5 level 1", "BIG5", 0xA4, 0xC6, 0x40, 0xFE,
     [](unsigned lead, unsigned trail) {
         return (lead << 8 | trail) > 0xC67E ? 0 : ruvbig5::Pack::ReferenceOf(ruvbig5::Pack::ReferenceTable(), lead, trail);
     },
     0},
    {"Big5 level 2", "BIG5", 0xC9, 0xF9, 0x40, 0xFE,
     [](unsigned lead, unsigned trail) {
         return (lead << 8 | trail) > 0xF9D5 ? 0 : ruvbig5::Pack::ReferenceOf(ruvbig5::Pack::ReferenceTable(), lead, trail);
     },
     0},
    // Shift_JIS as code page 932, which sjmap follows.
    {"Shift_JIS", "CP932", 0x81, 0xFC, 0x40, 0xFC,
     [](unsigned lead, unsigned trail) {
         const unsigned char unit[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
         return ruvjpn::IsSjisLead(lead) ? ruvjpn::Pack::ReferenceOf(ruvjpn::Pack::ReferenceTable(), unit) : 0;
     },
     0},
};

// Every pair the tables can be asked for that iconv maps gives that code
// unit's reference; the Chinese tables give U+FFFD where iconv maps nothing.
TEST(Reference, TablesAgreeWithIconv) {
    for (const TableCase& table : kTables) {
        int compared = 0;
        for (unsigned lead = table.leadFirst; lead <= table.leadLast; ++lead) {
            for (unsigned trail = table.trailFirst; trail <= table.trailLast; ++trail) {
                uint64_t word = table.lookup(lead, trail);
                if (word == 0 || (lead << 8 | trail) == table.leftOut) continue;
                if (table.encoding[0] == 'B' && trail > 0x7E && trail < 0xA1) continue;  // not a Big5 trail
                int unit = IconvUnit(table.encoding, lead, trail);
                ASSERT_NE(unit, -2) << "no iconv converter for " << table.encoding;
                if (unit < 0 && table.encoding[0] == 'C') continue;  // cp932: sjmap has its own fallbacks
                uint16_t expected = unit < 0 ? uint16_t{0xFFFD} : static_cast<uint16_t>(unit);
                ASSERT_EQ(TextOf(Unmarked(word)), TextOf(packframe::MakeReference(expected)))
                    << table.what << std::hex << ' ' << lead << ' ' << trail;
                ++compared;
            }
        }
        EXPECT_GT(compared, 5000) << table.what;
    }
    EXPECT_EQ(TextOf(ruvgb::Pack::ReferenceOf(ruvgb::Pack::ReferenceTable(), 0xA1, 0xAC)), "&#8741;");
}

// EUC-JP pairs and JIS X 0208 pairs find their references by EUC-JP lead:
// each must be the reference of the Shift_JIS pair iconv makes of it.
TEST(Reference, EucCellsAreTheCellsOfTheShiftJisPair) {
    const auto& table = ruvjpn::Pack::ReferenceTable();
    iconv_t cd = iconv_open("SHIFT_JIS", "EUC-JP");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int compared = 0;
    for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            unsigned char sjis[4];
            char* from = in;
            char* to = reinterpret_cast<char*>(sjis);
            std::size_t inLeft = 2, outLeft = sizeof sjis;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &from, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) || outLeft != 2) continue;
            ASSERT_EQ(packframe::WordOf(table.euc[lead - ruvjpn::kEucFirst][trail]), ruvjpn::Pack::ReferenceOf(table, sjis))
                << std::hex << lead << ' ' << trail;
            ++compared;
        }
    }
    iconv_close(cd);
    EXPECT_GT(compared, 6000);
}

// The blanks are marked on exactly the cells of the spacing lists.
TEST(Reference, BlanksMarkExactlyTheSpacingCodes) {
    const auto& table = ruvjpn::Pack::ReferenceTable();
    std::size_t before = 0, after = 0;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!ruvjpn::IsSjisLead(lead)) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const unsigned char unit[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            uint64_t word = ruvjpn::Pack::ReferenceOf(table, unit);
            before += (word & packframe::kBlankBefore) != 0;
            after += (word & packframe::kBlankAfter) != 0;
        }
    }
    EXPECT_EQ(before, ruvjpn::spaceBeforeCodes.size());
    EXPECT_EQ(after, ruvjpn::spaceAfterCodes.size());
    for (uint16_t code : ruvjpn::spaceBeforeCodes) {
        const unsigned char unit[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
        EXPECT_NE(ruvjpn::Pack::ReferenceOf(table, unit) & packframe::kBlankBefore, 0u) << std::hex << code;
    }
    for (uint16_t code : ruvjpn::spaceAfterCodes) {
        const unsigned char unit[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
        EXPECT_NE(ruvjpn::Pack::ReferenceOf(table, unit) & packframe::kBlankAfter, 0u) << std::hex << code;
    }
}

}  // namespace
