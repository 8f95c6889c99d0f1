#!/usr/bin/env python3
"""Writes the language packs' fixture pages from known Unicode text.

Each page is stored as its UTF-8 original and in every encoding its pack
reads, encoded with Python's codecs, in packs/testdata/. The tests convert
the encoded pages and compare the decoded result with the original. The
files are committed; the build and the tests never need Python.

    python3 tools/gen_fixtures.py           regenerate the files
    python3 tools/gen_fixtures.py --check   fail when a committed file differs
"""

import sys

from generated import check_flag, write_or_check


JA = """<HTML><HEAD><TITLE>天気予報</TITLE></HEAD>
<BODY BGCOLOR="#FFFFFF">
<H1>今日の天気</H1>
<P>東京は朝から晴れ、午後は所により雨が降るでしょう。最高気温は２５度、最低気温は１８度の予想です。</P>
<P>「週末は行楽日和になりそうです」と気象庁の担当者は話しています。</P>
<UL>
<LI>大阪：くもり時々晴れ（降水確率３０％）</LI>
<LI>札幌：雨のち曇り、風が強いでしょう！</LI>
<LI>那覇：晴れ、波の高さは２メートル。</LI>
</UL>
<P>詳しくは <A HREF="http://www.example.jp/tenki/">こちらのページ</A> をご覧ください。</P>
<P>記号の例：＋×÷＝≠＜＞≦≧、【注意】『重要』〔参考〕《書名》、“引用”と‘引用’…‥・％≒</P>
<P>カタカナ：テレビ、ラジオ、インターネット、コンピューター。</P>
</BODY></HTML>
"""

ZH_CN = """<HTML><HEAD><TITLE>天气预报</TITLE></HEAD>
<BODY BGCOLOR="#FFFFFF">
<H1>今天的天气</H1>
<P>北京今天晴转多云，最高气温２８度，最低气温１９度。明天有小雨，请市民出门带好雨具。</P>
<P>“周末适合外出游玩，”气象台的工作人员说。</P>
<UL>
<LI>上海：阴有阵雨（降水概率６０％）</LI>
<LI>广州：多云，午后有雷阵雨！</LI>
<LI>哈尔滨：晴，风力三到四级。</LI>
</UL>
<P>详细信息请访问 <A HREF="http://www.example.cn/weather/">这个页面</A>。</P>
</BODY></HTML>
"""

ZH_TW = """<HTML><HEAD><TITLE>天氣預報</TITLE></HEAD>
<BODY BGCOLOR="#FFFFFF">
<H1>今天的天氣</H1>
<P>臺北今天晴時多雲，最高氣溫２８度，最低氣溫１９度。明天有短暫陣雨，請民眾出門攜帶雨具。</P>
<P>「週末適合出遊，」氣象局的工作人員表示。</P>
<UL>
<LI>高雄：陰有陣雨（降雨機率６０％）</LI>
<LI>花蓮：多雲，午後有雷陣雨！</LI>
<LI>澎湖：晴，風力三到四級。</LI>
</UL>
<P>詳細資訊請參閱 <A HREF="http://www.example.tw/weather/">這個網頁</A>。</P>
</BODY></HTML>
"""

# One stream in all three Japanese encodings: ISO-2022-JP first, then
# EUC-JP, then Shift_JIS. Once EUC-JP has been recognised, only Shift_JIS
# leads 0x81..0x9F can follow, so the last part keeps to those.
JA_MIXED = [
    ("iso2022_jp", "<P>これはＪＩＳで書かれた段落です。</P>\n"),
    ("euc_jp", "<P>こちらはＥＵＣの段落、「漢字」も入ります。</P>\n"),
    ("cp932", "<P>最後はシフトＪＩＳの段落です。</P>\n"),
]

PAGES = {
    "ja": (JA, {"sjis": "cp932", "eucjp": "euc_jp", "iso2022jp": "iso2022_jp"}),
    "zh_cn": (ZH_CN, {"gb2312": "gb2312"}),
    "zh_tw": (ZH_TW, {"big5": "big5"}),
}


def encode(text, codec):
    data = text.encode(codec)
    if data.decode(codec) != text:
        raise SystemExit(f"gen_fixtures: {codec} does not keep the text")
    if codec in ("euc_jp", "iso2022_jp"):
        # The pack reads every Japanese encoding through code page 932.
        if text.encode("cp932").decode("cp932") != text:
            raise SystemExit(f"gen_fixtures: {codec} text is not code page 932 text")
    return data


def files():
    out = {}
    for name, (text, encodings) in PAGES.items():
        out[f"{name}.utf8.html"] = text.encode("utf-8")
        for suffix, codec in encodings.items():
            out[f"{name}.{suffix}.html"] = encode(text, codec)
    mixed = b"".join(encode(text, codec) for codec, text in JA_MIXED)
    sjis_part = encode(JA_MIXED[2][1], "cp932")
    at = 0
    while at < len(sjis_part):
        lead = sjis_part[at]
        if 0xE0 <= lead <= 0xFC:
            raise SystemExit("gen_fixtures: the Shift_JIS part of the mixed page needs leads below 0xA0")
        at += 2 if 0x81 <= lead <= 0x9F else 1
    out["ja_mixed.utf8.html"] = "".join(text for _, text in JA_MIXED).encode("utf-8")
    out["ja_mixed.html"] = mixed
    return out


def main():
    check = check_flag(__doc__.splitlines()[0])
    return write_or_check("gen_fixtures", {f"packs/testdata/{name}": data for name, data in files().items()}, check)


if __name__ == "__main__":
    sys.exit(main())
