#!/usr/bin/env python3
"""Writes the tables of Ruv's browser-compatible decoders from the WHATWG index files.

    packs/unicode/gb18030_table.cpp  GBK/gb18030: index-gb18030.txt (the two-byte
                                     codes) and index-gb18030-ranges.txt (the
                                     four-byte ranges, as the index has them)
    packs/unicode/euckr_table.cpp    EUC-KR: index-euc-kr.txt
    packs/unicode/eucjp_table.cpp    EUC-JP: index-jis0208.txt and index-jis0212.txt
    packs/unicode/big5_table.cpp     Big5 with HKSCS: index-big5.txt

The index files live in tools/whatwg/ (their README names the source commit
and each file's date). Each table is an array indexed by pointer, as the
Encoding Standard's decoders compute it. A table is checked (entry counts,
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
        }
    except CheckFailed as failure:
        print(f"gen_whatwg_tables: check failed, nothing written: {failure}", file=sys.stderr)
        return 1
    return write_or_check("gen_whatwg_tables", {name: text.encode("ascii") for name, text in files.items()}, check)


if __name__ == "__main__":
    sys.exit(main())
