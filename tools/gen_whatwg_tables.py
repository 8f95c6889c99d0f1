#!/usr/bin/env python3
"""Writes the tables of Ruv's browser-compatible decoders from the WHATWG index files.

    packs/unicode/gb18030_table.cpp  GBK/gb18030: index-gb18030.txt (the two-byte
                                     codes) and index-gb18030-ranges.txt (the
                                     four-byte ranges, as the index has them)
    packs/unicode/euckr_table.cpp    EUC-KR: index-euc-kr.txt
    packs/unicode/eucjp_table.cpp    EUC-JP: index-jis0208.txt and index-jis0212.txt
    packs/unicode/big5_table.cpp     Big5 with HKSCS: index-big5.txt
    packs/unicode/shiftjis_table.cpp Shift_JIS past EUC-JP's 94 rows: index-jis0208.txt
                                     from pointer 10716 (the IBM extensions)
    packs/unicode/legacy_encode_tables.h, .cpp
                                     the encoders' code point -> bytes tables of
                                     Shift_JIS, EUC-JP (ISO-2022-JP shares it),
                                     GBK, Big5 and EUC-KR, from the same index
                                     files and index-iso-2022-jp-katakana.txt

The index files live in tools/whatwg/ (their README names the source commit
and each file's date). Each table is an array indexed by pointer, as the
Encoding Standard's decoders compute it. An encoder table is two-level:
blocks of 64 code points, each block a run of the two bytes a code point
becomes (0: none), found through a block number per 64 code points up to
the last mapped one; blocks alike are stored once. A table is checked (entry counts,
spot values, what the decoders assume of it) before anything is written; a
failed check writes nothing. The generated files are committed, so a build
never needs Python.

    python3 tools/gen_whatwg_tables.py           regenerate the files
    python3 tools/gen_whatwg_tables.py --check   fail when a committed file differs
"""

import re
import sys

from generated import ROOT, check_flag, write_or_check

INDEX_DIR = ROOT / "tools" / "whatwg"
REPLACEMENT = 0xFFFD


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def read_index(name):
    """pointer -> code point, and the index's Date line."""
    entries, date = {}, None
    for line in (INDEX_DIR / name).read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            found = re.match(r"# Date: (\S+)", line)
            if found:
                date = found.group(1)
            continue
        if not line.strip():
            continue
        fields = line.split("\t")
        pointer, code_point = int(fields[0]), int(fields[1], 16)
        expect(pointer not in entries, f"{name}: pointer {pointer} twice")
        entries[pointer] = code_point
    expect(date is not None, f"{name}: no Date line")
    return entries, date


def dense(entries, size, name, empty=REPLACEMENT):
    expect(max(entries) < size, f"{name}: pointer {max(entries)} past {size}")
    expect(empty not in entries.values(), f"{name}: U+{empty:04X} among the code points")
    return [entries.get(p, empty) for p in range(size)]


# ---------------------------------------------------------------- gb18030

GB18030_TWO_BYTE = 126 * 190
# Where the GB18030-2022 mapping replaced the private-use code points of 2005.
GB18030_SPOTS = {
    0: 0x4E02, 6555: 0x3000, 7182: 0xFE10, 7208: 0xFE19, 23775: 0x9FB4, 23845: 0x9FBB,
    7533: 0x1E3F,  # 0xA8BC
    23939: 0xE4C5,
}


def gb18030_tables():
    two, two_date = read_index("index-gb18030.txt")
    expect(sorted(two) == list(range(GB18030_TWO_BYTE)), "index-gb18030: not every two-byte pointer")
    table = dense(two, GB18030_TWO_BYTE, "index-gb18030")
    expect(all(0x80 <= v <= 0xFFFF for v in table), "index-gb18030: a code point outside U+0080..U+FFFF")
    for pointer, value in GB18030_SPOTS.items():
        expect(table[pointer] == value, f"index-gb18030: pointer {pointer} is U+{table[pointer]:04X}")
    ranges_index, ranges_date = read_index("index-gb18030-ranges.txt")
    ranges = sorted(ranges_index.items())
    expect(ranges[0] == (0, 0x80) and ranges[-1] == (189000, 0x10000) and ranges[-2] == (39394, 0xFFE6),
           "index-gb18030-ranges: ends")
    expect(len(ranges) == 207, f"index-gb18030-ranges: {len(ranges)} ranges")
    return table, ranges, {"index-gb18030.txt": two_date, "index-gb18030-ranges.txt": ranges_date}


# ---------------------------------------------------------------- EUC-KR

EUCKR_ENTRIES = 126 * 190
EUCKR_SPOTS = {0: 0xAC02, 6176: 0x3000, 6435: 0x20AC, 23749: 0x8A70}


def euckr_table():
    entries, date = read_index("index-euc-kr.txt")
    expect(len(entries) == 17048, f"index-euc-kr: {len(entries)} entries")
    table = dense(entries, EUCKR_ENTRIES, "index-euc-kr")
    expect(all(v >= 0x80 for v in table), "index-euc-kr: a code point below U+0080")
    for pointer, value in EUCKR_SPOTS.items():
        expect(table[pointer] == value, f"index-euc-kr: pointer {pointer} is U+{table[pointer]:04X}")
    hangul = [v for v in table if 0xAC00 <= v <= 0xD7A3]
    expect(sorted(hangul) == list(range(0xAC00, 0xD7A4)), "index-euc-kr: Hangul syllables")
    return table, {"index-euc-kr.txt": date}


# ---------------------------------------------------------------- EUC-JP

JIS_ENTRIES = 94 * 94  # the pointers two bytes 0xA1..0xFE reach
JIS0208_SPOTS = {0: 0x3000, 1410: 0x4E9C}
JIS0212_SPOTS = {(0xB0 - 0xA1) * 94: 0x4E02}


def eucjp_tables():
    jis0208, date0208 = read_index("index-jis0208.txt")
    jis0212, date0212 = read_index("index-jis0212.txt")
    # jis0208 goes on past 94 rows for Shift_JIS; EUC-JP never reaches those pointers.
    table0208 = dense({p: v for p, v in jis0208.items() if p < JIS_ENTRIES}, JIS_ENTRIES, "index-jis0208")
    table0212 = dense(jis0212, JIS_ENTRIES, "index-jis0212")
    for table, spots, name in ((table0208, JIS0208_SPOTS, "jis0208"), (table0212, JIS0212_SPOTS, "jis0212")):
        expect(all(0x80 <= v <= 0xFFFF for v in table), f"index-{name}: a code point outside U+0080..U+FFFF")
        for pointer, value in spots.items():
            expect(table[pointer] == value, f"index-{name}: pointer {pointer} is U+{table[pointer]:04X}")
    expect(len(table0212) - table0212.count(REPLACEMENT) == 6067, "index-jis0212: entries")
    return table0208, table0212, {"index-jis0208.txt": date0208, "index-jis0212.txt": date0212}


SJIS_EXTENSION_START = 10716  # past the user-defined pointers 8836..10715
SJIS_EXTENSION_ENTRIES = 11104 - SJIS_EXTENSION_START


def shiftjis_table():
    jis0208, date0208 = read_index("index-jis0208.txt")
    beyond = {p - SJIS_EXTENSION_START: v for p, v in jis0208.items() if p >= JIS_ENTRIES}
    expect(min(beyond) == 0 and max(beyond) == SJIS_EXTENSION_ENTRIES - 1, "index-jis0208: the extension's pointers")
    expect(all(p + SJIS_EXTENSION_START >= 10716 for p in beyond), "index-jis0208: a pointer among the user-defined ones")
    table = dense(beyond, SJIS_EXTENSION_ENTRIES, "index-jis0208")
    expect(table[0] == 0x2170 and len(beyond) == 388, "index-jis0208: the extension's entries")
    return table, {"index-jis0208.txt": date0208}


# ---------------------------------------------------------------- Big5

BIG5_ENTRIES = 126 * 157  # leads 0x81..0xFE, trails 0x40..0x7E and 0xA1..0xFE
BIG5_TWO_CODE_POINTS = (1133, 1135, 1164, 1166)  # the decoder's own: U+00CA/U+00EA with a mark
BIG5_SPOTS = {(0xA1 - 0x81) * 157 + 0xFE - 0x62: 0xFF0F, (0xA4 - 0x81) * 157: 0x4E00, 942: 0x43F0}


def big5_tables():
    entries, date = read_index("index-big5.txt")
    expect(len(entries) == 18590, f"index-big5: {len(entries)} entries")
    expect(not any(p in entries for p in BIG5_TWO_CODE_POINTS), "index-big5: a two-code-point pointer is listed")
    expect(all(0x80 <= v <= 0xFFFF or 0x20000 <= v <= 0x2FFFF for v in entries.values()),
           "index-big5: a code point outside the BMP and plane 2")
    table = dense(entries, BIG5_ENTRIES, "index-big5")
    for pointer, value in BIG5_SPOTS.items():
        expect(table[pointer] == value, f"index-big5: pointer {pointer} is U+{table[pointer]:04X}")
    low = [v & 0xFFFF for v in table]
    plane2 = [0] * ((BIG5_ENTRIES + 7) // 8)
    for pointer, value in enumerate(table):
        if value >= 0x10000:
            plane2[pointer // 8] |= 1 << (pointer % 8)
    return low, plane2, {"index-big5.txt": date}



# ---------------------------------------------------------------- encoders

ENCODE_SHIFT = 6  # 64 code points a block: the smallest tables for the fewest lookups
BIG5_LAST_POINTER = (0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345)
# GB18030-2005's code points for the codes the 2022 mapping moved elsewhere:
# the encoder still writes them as 2005 did.
GB18030_ENCODE_EXTRA = {
    0xE78D: 0xA6D9, 0xE78E: 0xA6DA, 0xE78F: 0xA6DB, 0xE790: 0xA6DC, 0xE791: 0xA6DD, 0xE792: 0xA6DE,
    0xE793: 0xA6DF, 0xE794: 0xA6EC, 0xE795: 0xA6ED, 0xE796: 0xA6F3, 0xE81E: 0xFE59, 0xE826: 0xFE61,
    0xE82B: 0xFE66, 0xE82C: 0xFE67, 0xE832: 0xFE6D, 0xE843: 0xFE7E, 0xE854: 0xFE90, 0xE864: 0xFEA0,
}


def pointers_of(entries, keep=lambda pointer: True, last_for=()):
    """code point -> its index pointer: the first, or the last for `last_for`."""
    found = {}
    for pointer in sorted(entries):
        if keep(pointer):
            cp = entries[pointer]
            if cp in last_for or cp not in found:
                found[cp] = pointer
    return found


def encoder_maps():
    """Each encoder's code point -> two bytes (lead << 8 | trail), after the
    Encoding Standard's encoders; what they do without an index (ASCII,
    U+00A5, U+203E, U+2212, the half-width katakana, U+20AC in GBK) is code."""
    jis, _ = read_index("index-jis0208.txt")
    shift_jis = {}
    for cp, pointer in pointers_of(jis, lambda p: not 8272 <= p <= 8835).items():
        lead, trail = divmod(pointer, 188)
        shift_jis[cp] = (lead + (0x81 if lead < 0x1F else 0xC1)) << 8 | (trail + (0x40 if trail < 0x3F else 0x41))
    euc_jp = {}
    for cp, pointer in pointers_of(jis).items():
        expect(pointer < JIS_ENTRIES, f"index-jis0208: U+{cp:04X} first at pointer {pointer}, past EUC-JP")
        lead, trail = divmod(pointer, 94)
        euc_jp[cp] = (lead + 0xA1) << 8 | (trail + 0xA1)
    katakana, katakana_date = read_index("index-iso-2022-jp-katakana.txt")
    expect(sorted(katakana) == list(range(0xFF9F - 0xFF61 + 1)), "index-iso-2022-jp-katakana: not 63 entries")
    expect(all(cp in euc_jp for cp in katakana.values()), "index-iso-2022-jp-katakana: a code point jis0208 lacks")
    gb, _ = read_index("index-gb18030.txt")
    gbk = {}
    for cp, pointer in pointers_of(gb).items():
        lead, trail = divmod(pointer, 190)
        gbk[cp] = (lead + 0x81) << 8 | (trail + (0x40 if trail < 0x3F else 0x41))
    expect(not any(cp in gbk for cp in GB18030_ENCODE_EXTRA), "index-gb18030: a 2005 code point is mapped")
    gbk.update(GB18030_ENCODE_EXTRA)
    gbk.pop(0xE5E5, None)
    big5_index, _ = read_index("index-big5.txt")
    big5 = {}
    for cp, pointer in pointers_of(big5_index, lambda p: p >= (0xA1 - 0x81) * 157, BIG5_LAST_POINTER).items():
        lead, trail = divmod(pointer, 157)
        big5[cp] = (lead + 0x81) << 8 | (trail + (0x40 if trail < 0x3F else 0x62))
    kr, _ = read_index("index-euc-kr.txt")
    euc_kr = {}
    for cp, pointer in pointers_of(kr).items():
        lead, trail = divmod(pointer, 190)
        euc_kr[cp] = (lead + 0x81) << 8 | (trail + 0x41)
    maps = {"ShiftJis": shift_jis, "EucJp": euc_jp, "Gbk": gbk, "Big5": big5, "EucKr": euc_kr}
    for name, mapping in maps.items():
        expect(all(cp >= 0x80 for cp in mapping), f"{name}: an ASCII code point in the table")
        expect(all(0x8000 <= v <= 0xFFFF and (v & 0xFF) >= 0x40 for v in mapping.values()), f"{name}: bytes out of range")
    expect(shift_jis[0x3000] == 0x8140 and shift_jis[0x7E8A] == 0xFA5C and euc_jp[0x7E8A] == 0xF9A1 and
           big5[0x5341] == 0xA451 and big5[0x2550] == 0xF9F9 and gbk[0x3000] == 0xA1A1 and euc_kr[0xAC00] == 0xB0A1,
           "encoders: spot values")
    return maps, [katakana[i] for i in range(len(katakana))], katakana_date


def two_level(mapping):
    """The block number of each 64 code points and the blocks, block 0 empty."""
    size = 1 << ENCODE_SHIFT
    pages = (max(mapping) >> ENCODE_SHIFT) + 1
    blocks, numbers, block_of = [(0,) * size], {(0,) * size: 0}, []
    for page in range(pages):
        block = tuple(mapping.get((page << ENCODE_SHIFT) + i, 0) for i in range(size))
        if block not in numbers:
            numbers[block] = len(blocks)
            blocks.append(block)
        block_of.append(numbers[block])
    expect(len(blocks) < 1 << 16, "encoder table: too many blocks")
    return block_of, [v for block in blocks for v in block]


def encoder_sources(maps, katakana, dates):
    header = ["// Generated by tools/gen_whatwg_tables.py. Do not edit.",
              "// The encoders' tables (legacy_encoder.h reads them): per 64 code points",
              "// a block number, per block the two bytes (lead << 8 | trail) of each",
              "// code point, 0 where the charset has none.",
              "#pragma once", "", "#include <cstdint>", "", "namespace unicodeconv {", "",
              f"inline constexpr int kEncodeShift = {ENCODE_SHIFT};", "",
              "struct EncodeTable {",
              "    const uint16_t* blockOf;  // kEncodeShift bits of code point a block",
              "    const uint16_t* blocks;",
              "    char32_t end;  // past the last block: no code point from here on has bytes",
              "};", ""]
    body = ""
    for name, mapping in maps.items():
        block_of, blocks = two_level(mapping)
        header.append(f"extern const EncodeTable k{name}Encode;  // {len(mapping)} code points, "
                      f"{2 * (len(block_of) + len(blocks))} bytes")
        body += (array(f"const uint16_t k{name}BlockOf[{len(block_of)}]", block_of, per_line=16) +
                 array(f"const uint16_t k{name}Blocks[{len(blocks)}]", blocks) +
                 f"const EncodeTable k{name}Encode{{k{name}BlockOf, k{name}Blocks, 0x{len(block_of) << ENCODE_SHIFT:X}}};\n\n")
    header += ["", "// ISO-2022-JP writes U+FF61..U+FF9F as these JIS X 0208 characters.",
               f"extern const char16_t kIso2022JpKatakana[{len(katakana)}];", "", "}  // namespace unicodeconv", ""]
    body += array(f"const char16_t kIso2022JpKatakana[{len(katakana)}]", katakana)
    return "\n".join(header), source("packs/unicode/legacy_encode_tables.h", dates, body)

# ---------------------------------------------------------------- output

def rows_of(values, per_line=12, digits=4, indent="    "):
    lines = []
    for start in range(0, len(values), per_line):
        lines.append(indent + " ".join(f"0x{v:0{digits}X}," for v in values[start:start + per_line]))
    return "\n".join(lines)


def source(include, dates, body):
    named = "".join(f"// from tools/whatwg/{name} (Date {date})\n" for name, date in dates.items())
    return ("// Generated by tools/gen_whatwg_tables.py. Do not edit.\n" + named +
            f'#include "{include}"\n\nnamespace unicodeconv {{\n\n' + body + "}  // namespace unicodeconv\n")


def array(declaration, values, **layout):
    return f"{declaration} = {{\n" + rows_of(values, **layout) + "\n};\n\n"


def gb18030_source(two, ranges, dates):
    lines = "\n".join("    " + " ".join(f"{{{p}, 0x{v:04X}}}," for p, v in ranges[i:i + 6])
                      for i in range(0, len(ranges), 6))
    return source("packs/unicode/gb18030_table.h", dates,
                  array("const uint16_t kGb18030TwoByte[kGb18030TwoByteEntries]", two) +
                  "const Gb18030Range kGb18030Ranges[kGb18030RangeCount] = {\n" + lines + "\n};\n\n")


def main():
    check = check_flag(__doc__.splitlines()[0])
    try:
        gb_two, gb_ranges, gb_dates = gb18030_tables()
        euckr, euckr_dates = euckr_table()
        jis0208, jis0212, jis_dates = eucjp_tables()
        big5_low, big5_plane2, big5_dates = big5_tables()
        sjis_extension, sjis_dates = shiftjis_table()
        encode_maps, katakana, katakana_date = encoder_maps()
        encode_dates = {**gb_dates, **euckr_dates, "index-jis0208.txt": jis_dates["index-jis0208.txt"],
                        "index-iso-2022-jp-katakana.txt": katakana_date, **big5_dates}
        encode_header, encode_source = encoder_sources(encode_maps, katakana, encode_dates)
        files = {
            "packs/unicode/gb18030_table.cpp": gb18030_source(gb_two, gb_ranges, gb_dates),
            "packs/unicode/euckr_table.cpp": source("packs/unicode/euckr_table.h", euckr_dates,
                                                    array("const uint16_t kEucKr[kEucKrEntries]", euckr)),
            "packs/unicode/eucjp_table.cpp": source(
                "packs/unicode/eucjp_table.h", jis_dates,
                array("const uint16_t kJis0208[kJisEntries]", jis0208) +
                array("const uint16_t kJis0212[kJisEntries]", jis0212)),
            "packs/unicode/big5_table.cpp": source(
                "packs/unicode/big5_table.h", big5_dates,
                array("const uint16_t kBig5Low[kBig5Entries]", big5_low) +
                array("const uint8_t kBig5Plane2[kBig5Plane2Bytes]", big5_plane2, per_line=16, digits=2)),
            "packs/unicode/shiftjis_table.cpp": source(
                "packs/unicode/shiftjis_table.h", sjis_dates,
                array("const uint16_t kJis0208Extension[kJisExtensionEntries]", sjis_extension)),
            "packs/unicode/legacy_encode_tables.h": encode_header,
            "packs/unicode/legacy_encode_tables.cpp": encode_source,
        }
    except CheckFailed as failure:
        print(f"gen_whatwg_tables: check failed, nothing written: {failure}", file=sys.stderr)
        return 1
    return write_or_check("gen_whatwg_tables", {name: text.encode("ascii") for name, text in files.items()}, check)


if __name__ == "__main__":
    sys.exit(main())
