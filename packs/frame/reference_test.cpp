// Reference words and the packs' tables of them.
#include "packs/frame/reference.h"

#include <gtest/gtest.h>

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

// The tables are the code converters, asked once: every unit a table can be
// asked for gives the reference of the converter's code unit.
TEST(Reference, JapaneseTableIsSjmapPerUnit) {
    const auto& table = ruvjpn::Pack::ReferenceTable();
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (!ruvjpn::IsSjisLead(lead)) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            const unsigned char unit[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            unsigned code = lead << 8 | trail;
            uint64_t expected = packframe::MakeReference(ruvjpn::Pack::CodeUnit(unit)) |
                                (ruvjpn::IsSpaceBefore(code) ? packframe::kBlankBefore : 0) |
                                (ruvjpn::IsSpaceAfter(code) ? packframe::kBlankAfter : 0);
            ASSERT_EQ(ruvjpn::Pack::ReferenceOf(table, unit), expected) << lead << ' ' << trail;
        }
    }
}

template <class Pack>
void ExpectTableIsB5towc() {
    const auto& table = Pack::ReferenceTable();
    for (unsigned lead = 0; lead < 256; ++lead) {
        for (unsigned trail = 0; trail < 256; ++trail) {
            const unsigned char unit[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
            ASSERT_EQ(Pack::ReferenceOf(table, unit),
                      packframe::MakeReference(Pack::CodeUnitOf(static_cast<int>(lead), static_cast<int>(trail))))
                << lead << ' ' << trail;
        }
    }
}

TEST(Reference, ChineseTablesAreB5towc) {
    ExpectTableIsB5towc<ruvgb::Pack>();
    ExpectTableIsB5towc<ruvbig5::Pack>();
}

}  // namespace
