#!/usr/bin/env python3
"""Checks Ruv's legacy-charset encoders against every Unicode scalar value.

    check_legacy_encoders.py LEGACY_ENCODE_DUMP [--report]

For each charset the dump program writes what the encoder makes of each
value alone (the body ended after it). Those bytes must equal the Encoding
Standard's encoder, computed here straight from the index files in
tools/whatwg/ with the standard's pointer rules; and wherever that differs
from Python's codec of the same name, the value must fall under one of the
differences listed in DIFFERENCES, each of which must still occur.
--report lists the differences instead, grouped by Unicode block.
"""

import codecs
import pathlib
import subprocess
import sys
from collections import defaultdict

INDEX_DIR = pathlib.Path(__file__).resolve().parent / "whatwg"
ESC_ASCII, ESC_ROMAN, ESC_JIS0208 = b"\x1b(B", b"\x1b(J", b"\x1b$B"


def read_index(name):
    """code point -> its pointers, in order."""
    pointers = defaultdict(list)
    for line in (INDEX_DIR / name).read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            fields = line.split("\t")
            pointers[int(fields[1], 16)].append(int(fields[0]))
    return {cp: sorted(found) for cp, found in pointers.items()}


JIS0208 = read_index("index-jis0208.txt")
KATAKANA = {p[0]: cp for cp, p in read_index("index-iso-2022-jp-katakana.txt").items()}
GB18030 = read_index("index-gb18030.txt")
BIG5 = read_index("index-big5.txt")
EUC_KR = read_index("index-euc-kr.txt")


def japanese_single(cp, last_single):
    """What Shift_JIS and EUC-JP write without the index: the bytes, or
    None and the code point to look up."""
    if cp <= last_single:
        return bytes([cp]), cp
    if cp in (0xA5, 0x203E):
        return (b"\x5c" if cp == 0xA5 else b"\x7e"), cp
    return None, 0xFF0D if cp == 0x2212 else cp


def shift_jis(cp):
    if 0xFF61 <= cp <= 0xFF9F:
        return bytes([cp - 0xFF61 + 0xA1])
    single, cp = japanese_single(cp, 0x80)
    if single is not None:
        return single
    pointers = [p for p in JIS0208.get(cp, []) if not 8272 <= p <= 8835]
    if not pointers:
        return None
    lead, trail = divmod(pointers[0], 188)
    return bytes([lead + (0x81 if lead < 0x1F else 0xC1), trail + (0x40 if trail < 0x3F else 0x41)])


def euc_jp(cp):
    if 0xFF61 <= cp <= 0xFF9F:
        return bytes([0x8E, cp - 0xFF61 + 0xA1])
    single, cp = japanese_single(cp, 0x7F)
    if single is not None:
        return single
    if cp not in JIS0208:
        return None
    lead, trail = divmod(JIS0208[cp][0], 94)
    return bytes([lead + 0xA1, trail + 0xA1])


def iso_2022_jp(cp):
    """One value from the ASCII state, then the end of the body."""
    if cp in (0x0E, 0x0F, 0x1B):
        return None
    if cp < 0x80:
        return bytes([cp])
    if cp in (0xA5, 0x203E):
        return ESC_ROMAN + (b"\x5c" if cp == 0xA5 else b"\x7e") + ESC_ASCII
    if cp == 0x2212:
        cp = 0xFF0D
    if 0xFF61 <= cp <= 0xFF9F:
        cp = KATAKANA[cp - 0xFF61]
    if cp not in JIS0208:
        return None
    lead, trail = divmod(JIS0208[cp][0], 94)
    return ESC_JIS0208 + bytes([lead + 0x21, trail + 0x21]) + ESC_ASCII


GB18030_2005 = {
    0xE78D: b"\xa6\xd9", 0xE78E: b"\xa6\xda", 0xE78F: b"\xa6\xdb", 0xE790: b"\xa6\xdc", 0xE791: b"\xa6\xdd",
    0xE792: b"\xa6\xde", 0xE793: b"\xa6\xdf", 0xE794: b"\xa6\xec", 0xE795: b"\xa6\xed", 0xE796: b"\xa6\xf3",
    0xE81E: b"\xfe\x59", 0xE826: b"\xfe\x61", 0xE82B: b"\xfe\x66", 0xE82C: b"\xfe\x67", 0xE832: b"\xfe\x6d",
    0xE843: b"\xfe\x7e", 0xE854: b"\xfe\x90", 0xE864: b"\xfe\xa0",
}


def gbk(cp):
    if cp < 0x80:
        return bytes([cp])
    if cp == 0xE5E5:
        return None
    if cp == 0x20AC:
        return b"\x80"
    if cp in GB18030_2005:
        return GB18030_2005[cp]
    if cp not in GB18030:
        return None
    lead, trail = divmod(GB18030[cp][0], 190)
    return bytes([lead + 0x81, trail + (0x40 if trail < 0x3F else 0x41)])


def big5(cp):
    if cp < 0x80:
        return bytes([cp])
    pointers = [p for p in BIG5.get(cp, []) if p >= (0xA1 - 0x81) * 157]
    if not pointers:
        return None
    pointer = pointers[-1] if cp in (0x2550, 0x255E, 0x2561, 0x256A, 0x5341, 0x5345) else pointers[0]
    lead, trail = divmod(pointer, 157)
    return bytes([lead + 0x81, trail + (0x40 if trail < 0x3F else 0x62)])


def euc_kr(cp):
    if cp < 0x80:
        return bytes([cp])
    if cp not in EUC_KR:
        return None
    lead, trail = divmod(EUC_KR[cp][0], 190)
    return bytes([lead + 0x81, trail + 0x41])


ENCODERS = {"shift_jis": shift_jis, "euc-jp": euc_jp, "iso-2022-jp": iso_2022_jp, "gbk": gbk, "big5": big5,
            "euc-kr": euc_kr}
PYTHON_CODEC = {"shift_jis": "shift_jis", "euc-jp": "euc_jp", "iso-2022-jp": "iso2022_jp", "gbk": "gbk",
                "big5": "big5", "euc-kr": "euc_kr"}


def python_bytes(codec, cp):
    try:
        return chr(cp).encode(codec)
    except UnicodeEncodeError:
        return None


def lead_in(first, last):
    """The bytes here are a two-byte code whose lead is in first..last."""
    return lambda b: b is not None and len(b) == 2 and first <= b[0] <= last


def jis_in(*rows):
    """ISO-2022-JP: a JIS X 0208 character in one of these rows (first byte)."""
    return lambda b: b is not None and b.startswith(ESC_JIS0208) and b[3] - 0x20 in rows


# Where browsers' encoders and Python's codecs part, charset by charset:
# (what differs, test(code point, our bytes, Python's bytes, moved)) where
# moved(ours, python) holds when one side lacks the value and the other
# writes its code for another value, the same code read as another
# character. Every disagreement must be named here, the first entry that
# names it counting it, and every entry must still name one.
def cp932_extensions(leads):
    return (f"code page 932's NEC row 13 and IBM extensions (leads {leads}), which the WHATWG index has; Python's "
            "codec is JIS X 0208 alone")


MICROSOFT_FORMS = ("the same code, another character: WHATWG reads six JIS X 0208 codes as code page 932 does "
                   "(U+FF5E, U+2225, U+FF0D, U+FFE0, U+FFE1, U+FFE2), Python as JIS does (U+301C, U+2016, "
                   "U+2212, U+00A2, U+00A3, U+00AC); U+2212 is written as U+FF0D's code on both")

DIFFERENCES = {
    "shift_jis": [
        (cp932_extensions("0x87, 0xFA..0xFC"), lambda c, o, p, moved: p is None and lead_in(0x87, 0x87)(o)
         or p is None and lead_in(0xFA, 0xFC)(o)),
        (MICROSOFT_FORMS, lambda c, o, p, moved: moved(o, p)),
        ("U+0080 is the byte 0x80 in WHATWG; Python has no code for it", lambda c, o, p, moved: c == 0x80),
    ],
    "euc-jp": [
        ("JIS X 0212 (0x8F and two bytes): Python writes it, browsers' encoder never does",
         lambda c, o, p, moved: o is None and p is not None and p[0] == 0x8F),
        (cp932_extensions("0xAD, 0xF9..0xFC, as EUC-JP places them") + " or has the character in JIS X 0212 only",
         lambda c, o, p, moved: (p is None or p[0] == 0x8F) and (lead_in(0xAD, 0xAD)(o) or lead_in(0xF9, 0xFC)(o))),
        (MICROSOFT_FORMS, lambda c, o, p, moved: moved(o, p)),
    ],
    "iso-2022-jp": [
        ("U+000E, U+000F and U+001B: Python writes them bare, browsers never (they would switch the decoder)",
         lambda c, o, p, moved: c in (0x0E, 0x0F, 0x1B) and o is None),
        (cp932_extensions("rows 13 and 89..92"), lambda c, o, p, moved: p is None and jis_in(13, 89, 90, 91, 92)(o)),
        ("half-width katakana: WHATWG writes their full-width JIS X 0208 forms, Python has none",
         lambda c, o, p, moved: 0xFF61 <= c <= 0xFF9F and p is None and jis_in(1, 5)(o)),
        (MICROSOFT_FORMS, lambda c, o, p, moved: moved(o, p)),
    ],
    "gbk": [
        ("U+20AC is the byte 0x80 in WHATWG's GBK; Python's has no euro sign", lambda c, o, p, moved: c == 0x20AC),
        ("the private-use code points of GBK's user-defined areas, which the WHATWG index maps and Python does not",
         lambda c, o, p, moved: 0xE000 <= c <= 0xF8FF and p is None and o is not None),
        ("GB18030's two-byte characters that GBK left undefined (U+01F9, U+1E3F, U+303E, U+2FF0.., the CJK radicals "
         "and extension A on 0xFE50..), in WHATWG's gb18030 index; Python's gbk lacks them",
         lambda c, o, p, moved: p is None and lead_in(0x81, 0xFE)(o)),
    ],
    "big5": [
        ("box drawing U+2550, U+255E, U+2561, U+256A: WHATWG writes the last code of two (0xF9F9..), Python the first",
         lambda c, o, p, moved: c in (0x2550, 0x255E, 0x2561, 0x256A) and lead_in(0xF9, 0xF9)(o)),
        ("the ETEN extension on leads 0xC6..0xC8 (kana, Cyrillic, radicals, and ideographs Big5 has later too, "
         "which WHATWG writes with the first code): only in WHATWG, or placed differently",
         lambda c, o, p, moved: lead_in(0xC6, 0xC8)(o)),
        ("the control pictures U+2400..U+2421 and the euro sign that code page 950 added on 0xA3C0..0xA3E1",
         lambda c, o, p, moved: p is None and lead_in(0xA3, 0xA3)(o) and o[1] >= 0xC0),
        ("U+FF0F and U+FF3C, each on two codes: WHATWG writes the first (0xA1FE, 0xA240), Python the second",
         lambda c, o, p, moved: c in (0xFF0F, 0xFF3C) and lead_in(0xA1, 0xA2)(p)),
        ("HKSCS and the ETEN box drawing on leads 0xF9..0xFE: WHATWG's index is Big5-HKSCS (written from lead "
         "0xA1 on), Python's big5 is Big5 alone", lambda c, o, p, moved: p is None and lead_in(0xF9, 0xFE)(o)),
        ("the same code, another character: Big5's symbol codes read as different code points (U+2027 and "
         "U+2022, U+FFE3 and U+203E, U+FF5E and U+223C, ...)", lambda c, o, p, moved: moved(o, p)),
    ],
    "euc-kr": [
        ("the Hangul syllables KS X 1001 lacks: WHATWG writes code page 949's two-byte codes, Python the "
         "eight-byte KS X 1001 composition (0xA4D4 and three jamo)",
         lambda c, o, p, moved: 0xAC00 <= c <= 0xD7A3 and lead_in(0x81, 0xC6)(o) and p is not None and
         len(p) == 8 and p.startswith(b"\xa4\xd4")),
    ],
}


def dump_of(program, charset):
    data = subprocess.run([program, charset], check=True, capture_output=True).stdout
    values, at = {}, 0
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        n = data[at]
        values[cp] = data[at + 1:at + 1 + n] if n else None
        at += 1 + n
    if at != len(data):
        raise SystemExit(f"{charset}: {len(data) - at} bytes past the last value")
    return values


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    program, report = sys.argv[1], sys.argv[2:] == ["--report"]
    failed = False
    for charset, encode in ENCODERS.items():
        ours = dump_of(program, charset)
        wrong = [cp for cp, got in ours.items() if got != encode(cp)]
        for cp in wrong[:20]:
            print(f"{charset}: U+{cp:04X} is {ours[cp]!r}, the index gives {encode(cp)!r}")
        failed |= bool(wrong)
        codec = PYTHON_CODEC[charset]
        differ = [cp for cp in ours if ours[cp] != python_bytes(codec, cp)]
        if report:
            blocks = defaultdict(list)
            for cp in differ:
                blocks[cp >> 8].append(cp)
            for block, cps in sorted(blocks.items()):
                sample = ", ".join(f"U+{cp:04X} {ours[cp]!r}/{python_bytes(codec, cp)!r}" for cp in cps[:3])
                print(f"{charset} U+{block:02X}xx: {len(cps)}: {sample}")
            continue
        named = DIFFERENCES[charset]
        used = [0] * len(named)
        ours_codes = {b for b in ours.values() if b is not None}
        python_codes = {python_bytes(codec, cp) for cp in range(0x80, 0x10000)} - {None}

        def moved(o, p):
            return (o is None and p in ours_codes) or (p is None and o in python_codes)

        for cp in differ:
            for i, (_, covers) in enumerate(named):
                if covers(cp, ours[cp], python_bytes(codec, cp), moved):
                    used[i] += 1
                    break
            else:
                failed = True
                print(f"{charset}: U+{cp:04X} is {ours[cp]!r} here and {python_bytes(codec, cp)!r} in Python, "
                      "a difference not listed")
        for (what, _), count in zip(named, used):
            if count == 0:
                failed = True
                print(f"{charset}: listed but never seen: {what}")
            else:
                print(f"{charset}: {count:5} {what}")
        print(f"{charset}: {len(ours) - len(wrong)} values as the index gives them; "
              f"{len(differ)} differ from Python's {codec}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
