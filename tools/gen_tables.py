#!/usr/bin/env python3
"""Writes the language packs' conversion tables as C++ source from Python's own codecs.

    sjmap/cp932_table.cpp          Shift_JIS after code page 932 (codec cp932)
    packs/ruvgb/gb2312_table.cpp   GB2312, EUC form (codec gb2312, 0xA1AC -> U+2225)
    packs/ruvbig5/big5_table.cpp   Big5 (codec big5, seven unmapped codes -> U+FFFD)

The tables of the decoders that read declared pages as browsers do
(packs/unicode/) come from the WHATWG index files: tools/gen_whatwg_tables.py.

Every table is checked against the facts Ruv relies on (entry counts, the
cells that must be unassigned, spot values, the spacing marks of the
Japanese pack) before anything is written; a failed check writes nothing.
The generated files are committed, so a build never needs Python.

    python3 tools/gen_tables.py           regenerate the files
    python3 tools/gen_tables.py --check   fail when a committed file differs
"""

import sys

from generated import check_flag, write_or_check

REPLACEMENT = 0xFFFD


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def decode_one(code_bytes, codec):
    """The single code point a byte sequence decodes to, or None."""
    try:
        text = code_bytes.decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        return None
    value = ord(text)
    expect(value <= 0xFFFF, f"{code_bytes.hex()} decodes outside the BMP")
    return value


# ---------------------------------------------------------------- cp932

SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
SJIS_TRAIL_FIRST, SJIS_TRAIL_LAST = 0x40, 0xFC

# Shift_JIS codes of the Japanese pack's spacing lists, with the character
# each has under code page 932.
SPACE_BEFORE = {
    0x8165: 0x2018, 0x8167: 0x201C, 0x8169: 0xFF08, 0x816B: 0x3014,
    0x816D: 0xFF3B, 0x816F: 0xFF5B, 0x8171: 0x3008, 0x8173: 0x300A,
    0x8175: 0x300C, 0x8177: 0x300E, 0x8179: 0x3010,
}
SPACE_AFTER = {
    0x8141: 0x3001, 0x8142: 0x3002, 0x8143: 0xFF0C, 0x8144: 0xFF0E,
    0x8145: 0x30FB, 0x8146: 0xFF1A, 0x8147: 0xFF1B, 0x8148: 0xFF1F,
    0x8149: 0xFF01, 0x8160: 0xFF5E, 0x8163: 0x2026, 0x8164: 0x2025,
    0x8166: 0x2019, 0x8168: 0x201D, 0x816A: 0xFF09, 0x816C: 0x3015,
    0x816E: 0xFF3D, 0x8170: 0xFF5D, 0x8172: 0x3009, 0x8174: 0x300B,
    0x8176: 0x300D, 0x8178: 0x300F, 0x817A: 0x3011, 0x817B: 0xFF0B,
    0x817C: 0xFF0D, 0x817D: 0x00B1, 0x817E: 0x00D7, 0x8180: 0x00F7,
    0x8181: 0xFF1D, 0x8182: 0x2260, 0x8183: 0xFF1C, 0x8184: 0xFF1E,
    0x8185: 0x2266, 0x8186: 0x2267, 0x8193: 0xFF05, 0x81E0: 0x2252,
}

CP932_SPOTS = {
    0x889F: 0x4E9C,  # the first JIS level-1 kanji
    0xE040: 0x6F3E,
    0x8740: 0x2460,  # NEC special characters
    0xED40: 0x7E8A,  # NEC-selected IBM extensions
    0xFA40: 0x2170,  # IBM extensions
    0xF040: 0xE000,  # user-defined area
    0xF9FC: 0xE757,
    0xFC4B: 0x9ED1,  # the last assigned code
    0x82A0: 0x3042,
    0x8340: 0x30A1,
}
CP932_UNASSIGNED = [0x8540, 0xEB40, 0xFC4C, 0x81AD, 0x84BF]


def cp932_tables():
    single = []
    for byte in range(256):
        if byte in SJIS_LEADS:
            single.append(REPLACEMENT)  # a lead byte alone is no character
            continue
        value = decode_one(bytes([byte]), "cp932")
        single.append(REPLACEMENT if value is None else value)
    expect(single[0x41] == 0x41 and single[0x5C] == 0x5C and single[0x7E] == 0x7E,
           "cp932 ASCII is not itself")
    expect(single[0xA1] == 0xFF61 and single[0xDF] == 0xFF9F, "cp932 half-width katakana")
    expect(single[0x80] == 0x80 and single[0xA0] == 0xF8F0 and single[0xFF] == 0xF8F3,
           "cp932 single bytes outside ASCII")

    rows = []
    for lead in SJIS_LEADS:
        row = []
        for trail in range(SJIS_TRAIL_FIRST, SJIS_TRAIL_LAST + 1):
            value = decode_one(bytes([lead, trail]), "cp932")
            row.append(REPLACEMENT if value is None else value)
        rows.append(row)

    def pair(code):
        return rows[SJIS_LEADS.index(code >> 8)][(code & 0xFF) - SJIS_TRAIL_FIRST]

    cells = [v for row in rows for v in row]
    expect(len(cells) == 60 * 189, "cp932 table size")
    expect(cells.count(REPLACEMENT) == 1736, f"cp932 unassigned cells: {cells.count(REPLACEMENT)}")
    expect(all(v != 0 for v in cells), "cp932 cell 0")
    for code, value in {**CP932_SPOTS, **SPACE_BEFORE, **SPACE_AFTER}.items():
        expect(pair(code) == value, f"cp932 {code:04X} is U+{pair(code):04X}, not U+{value:04X}")
    for code in CP932_UNASSIGNED:
        expect(pair(code) == REPLACEMENT, f"cp932 {code:04X} should be unassigned")
    for lead in SJIS_LEADS:
        expect(pair(lead << 8 | 0x7F) == REPLACEMENT, "cp932 trail 0x7F")
    return single, rows


# ---------------------------------------------------------------- GB2312

GB_LEADS = range(0xA1, 0xF8)
GB_TRAILS = range(0xA1, 0xFF)
GB_ENTRIES, GB_UNASSIGNED = 8178, 733

# Cells GB 2312 leaves unassigned: lead -> trail ranges.
GB_HOLES = {
    0xA2: [(0xA1, 0xB0), (0xE3, 0xE4), (0xEF, 0xF0), (0xFD, 0xFE)],
    0xA4: [(0xF4, 0xFE)],
    0xA5: [(0xF7, 0xFE)],
    0xA6: [(0xB9, 0xC0), (0xD9, 0xFE)],
    0xA7: [(0xC2, 0xD0), (0xF2, 0xFE)],
    0xA8: [(0xBB, 0xC4), (0xEA, 0xFE)],
    0xA9: [(0xA1, 0xA3), (0xF0, 0xFE)],
    **{lead: [(0xA1, 0xFE)] for lead in range(0xAA, 0xB0)},
    0xD7: [(0xFA, 0xFE)],
}
GB_SPOTS = {
    0xB0A1: 0x554A, 0xA1A1: 0x3000, 0xA1A4: 0x30FB, 0xA1AA: 0x2015,
    0xA1AC: 0x2225, 0xA1CE: 0x2225, 0xB1A1: 0x8584,
    0xD7F9: 0x5EA7, 0xF7FE: 0x9F44,
}


def gb_index(code):
    return ((code >> 8) - 0xA1) * 94 + (code & 0xFF) - 0xA1


def gb2312_table():
    table = []
    for lead in GB_LEADS:
        for trail in GB_TRAILS:
            value = decode_one(bytes([lead, trail]), "gb2312")
            if (lead, trail) == (0xA1, 0xAC):
                value = 0x2225  # the same double vertical line as 0xA1CE
            table.append(REPLACEMENT if value is None else value)
    expect(len(table) == GB_ENTRIES, "GB2312 table size")
    expect(table.count(REPLACEMENT) == GB_UNASSIGNED,
           f"GB2312 unassigned cells: {table.count(REPLACEMENT)}")
    holes = {gb_index(lead << 8 | t) for lead, spans in GB_HOLES.items()
             for first, last in spans for t in range(first, last + 1)}
    expect(holes == {i for i, v in enumerate(table) if v == REPLACEMENT},
           "GB2312 unassigned cells are not the expected ones")
    expect(all(v != 0 for v in table), "GB2312 cell 0")
    for code, value in GB_SPOTS.items():
        expect(table[gb_index(code)] == value, f"GB2312 {code:04X}")
    return table


# ---------------------------------------------------------------- Big5

B5_LEADS = range(0xA1, 0xFA)
B5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
B5_ENTRIES, B5_UNASSIGNED = 13973, 270
B5_UNMAPPED = [0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE]

# The kana, Cyrillic and number block 0xC6A1..0xC7FC: runs of consecutive
# codes (in cell order) onto consecutive code points.
B5_KANA_BLOCK = [
    (0xC6A1, 0xC6A1, 0x30FE), (0xC6A2, 0xC6A3, 0x309D), (0xC6A4, 0xC6A4, 0x3005),
    (0xC6A5, 0xC6F7, 0x3041), (0xC6F8, 0xC7B0, 0x30A1), (0xC7B1, 0xC7B2, 0x0414),
    (0xC7B3, 0xC7B3, 0x0401), (0xC7B4, 0xC7BA, 0x0416), (0xC7BB, 0xC7CD, 0x0423),
    (0xC7CE, 0xC7CE, 0x0451), (0xC7CF, 0xC7E8, 0x0436), (0xC7E9, 0xC7F2, 0x2460),
    (0xC7F3, 0xC7FC, 0x2474),
]
# Where the table departs from code page 950 outside that block.
B5_NOT_CP950 = {
    0xA145: 0x2022, 0xA14E: 0xFF64, 0xA1C2: 0x203E, 0xA1E3: 0x223C,
    0xA1F2: 0x2641, 0xA1F3: 0x2609, 0xA241: 0xFF0F, 0xA242: 0xFF3C,
    0xA244: 0x00A5, 0xA246: 0x00A2, 0xA247: 0x00A3,
}
B5_SPOTS = {0xA440: 0x4E00, 0xA45D: 0x4E5F, 0xA140: 0x3000, 0xF9D5: 0x9F98}


def b5_index(code):
    trail = code & 0xFF
    return ((code >> 8) - 0xA1) * 157 + trail - (0x40 if trail <= 0x7E else 0x62)


def b5_code(index):
    lead, cell = divmod(index, 157)
    return (lead + 0xA1) << 8 | B5_TRAILS[cell]


def big5_table():
    table = []
    for lead in B5_LEADS:
        for trail in B5_TRAILS:
            value = None if (lead << 8 | trail) in B5_UNMAPPED else decode_one(bytes([lead, trail]), "big5")
            table.append(REPLACEMENT if value is None else value)
    expect(len(table) == B5_ENTRIES, "Big5 table size")
    expect(table.count(REPLACEMENT) == B5_UNASSIGNED, f"Big5 unassigned cells: {table.count(REPLACEMENT)}")
    holes = set(b5_index(c) for c in B5_UNMAPPED)
    holes |= {b5_index(0xA300 | t) for t in range(0xC0, 0xFF)}
    holes |= {b5_index(0xC700 | t) for t in (0xFD, 0xFE)}
    holes |= {b5_index(0xC800 | t) for t in B5_TRAILS}
    holes |= {b5_index(0xF900 | t) for t in range(0xD6, 0xFF)}
    expect(holes == {i for i, v in enumerate(table) if v == REPLACEMENT},
           "Big5 unassigned cells are not the expected ones")
    expect(all(v != 0 for v in table), "Big5 cell 0")

    block = {}
    for first, last, point in B5_KANA_BLOCK:
        for offset in range(b5_index(last) - b5_index(first) + 1):
            block[b5_index(first) + offset] = point + offset
    expect(min(block) == b5_index(0xC6A1) and max(block) == b5_index(0xC7FC)
           and len(block) == max(block) - min(block) + 1, "Big5 kana block runs")
    for index, point in block.items():
        expect(table[index] == point, f"Big5 {b5_code(index):04X} in the kana block")
    for code, value in {**B5_NOT_CP950, **B5_SPOTS}.items():
        expect(table[b5_index(code)] == value, f"Big5 {code:04X}")

    # Everywhere else the table is code page 950.
    for index, value in enumerate(table):
        code = b5_code(index)
        if index in block or code in B5_NOT_CP950:
            continue
        cp950 = decode_one(code.to_bytes(2, "big"), "cp950")
        if value == REPLACEMENT:
            expect(cp950 is None or code in B5_UNMAPPED or code == 0xA3E1 or code >= 0xF9D6,
                   f"Big5 {code:04X} is unassigned but code page 950 has U+{cp950 or 0:04X}")
        else:
            expect(cp950 == value, f"Big5 {code:04X} differs from code page 950")
    return table


# ---------------------------------------------------------------- output

HEADER = "// Generated by tools/gen_tables.py from Python's {codec} codec. Do not edit.\n"


def rows_of(values, per_line=12, indent="    "):
    lines = []
    for start in range(0, len(values), per_line):
        lines.append(indent + " ".join(f"0x{v:04X}," for v in values[start:start + per_line]))
    return "\n".join(lines)


def cp932_source(single, rows):
    """Each lead's row has a cell for every second byte: 0 where that byte
    cannot follow a lead (no character is 0), and one more row of zeros
    stands for the bytes that lead nothing."""
    out = [HEADER.format(codec="cp932"), '#include "sjmap/cp932_table.h"\n\nnamespace sjmap {\n\n']
    out.append("const char16_t kSingleByte[256] = {\n" + rows_of(single, 8) + "\n};\n\n")
    out.append("const char16_t kDoubleByte[kLeadRows + 1][256] = {\n")
    for lead, row in zip(SJIS_LEADS, rows):
        full = [0] * 256
        for trail in range(SJIS_TRAIL_FIRST, SJIS_TRAIL_LAST + 1):
            if trail != 0x7F:
                full[trail] = row[trail - SJIS_TRAIL_FIRST]
        out.append(f"    // lead 0x{lead:02X}\n    {{\n" + rows_of(full, 16, indent="        ") + "\n    },\n")
    out.append("    // no lead\n    {},\n};\n\n}  // namespace sjmap\n")
    return "".join(out)


def cn_source(codec, include, namespace, table):
    return (HEADER.format(codec=codec) + f'#include "{include}"\n\nnamespace {namespace} {{\n\n'
            f"const uint16_t unicodeTable[kEntries] = {{\n" + rows_of(table) + "\n};\n\n"
            f"}}  // namespace {namespace}\n")


def main():
    check = check_flag(__doc__.splitlines()[0])
    try:
        single, rows = cp932_tables()
        files = {
            "sjmap/cp932_table.cpp": cp932_source(single, rows),
            "packs/ruvgb/gb2312_table.cpp": cn_source("gb2312", "packs/ruvgb/gb2312_table.h", "ruvgb", gb2312_table()),
            "packs/ruvbig5/big5_table.cpp": cn_source("big5", "packs/ruvbig5/big5_table.h", "ruvbig5", big5_table()),
        }
    except CheckFailed as failure:
        print(f"gen_tables: check failed, nothing written: {failure}", file=sys.stderr)
        return 1
    return write_or_check("gen_tables", {name: text.encode("ascii") for name, text in files.items()}, check)


if __name__ == "__main__":
    sys.exit(main())
