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

# Pages of today's web: one page with a title, a style sheet, scripts, link,
# image and form attribute values and a text area, in each language, for the
# Unicode converters. The last script copies what a browser reads from the
# page into the paragraph "probe", so a browser's rendering shows it too.
RICH = """<HTML><HEAD><TITLE>{title}</TITLE>
<STYLE>P.note:before {{ content: "{css}"; }}</STYLE>
<SCRIPT>var greeting = "{js}";</SCRIPT>
</HEAD>
<BODY>
<H1>{h1}</H1>
<P CLASS="note">{para}</P>
<P><A ID="link" HREF="/search?q={url}" TITLE="{tip}">{link}</A></P>
<P><IMG ID="photo" SRC="/none.png" ALT="{alt}" WIDTH="300" HEIGHT="40"></P>
<FORM ACTION="/send"><INPUT ID="field" NAME="q" VALUE="{value}" SIZE="30">
<TEXTAREA ID="area" NAME="t">{area}</TEXTAREA></FORM>
<P ID="probe"></P>
<SCRIPT>
var link = document.getElementById("link");
document.getElementById("probe").textContent = [document.title, greeting, link.href, link.title,
  document.getElementById("photo").alt, document.getElementById("field").value,
  document.getElementById("area").value].join(" | ");
</SCRIPT>
</BODY></HTML>
"""

RICH_TEXT = {
    # Kana and kanji, a character outside the BMP (U+20BB7), one of U+0080..U+00FF
    # and an emoji in a script string (a surrogate pair there).
    "ja": dict(title="東京の天気と𠮷野家", css="注", js="こんにちは、世界🍣", h1="今日の天気",
               para="東京は晴れ。Café の「ラテ」は５００円です。𠮷野家へ行きます。", url="東京",
               tip="天気の詳細", link="検索する", alt="富士山の写真", value="東京都", area="ご意見をどうぞ"),
    "zh": dict(title="天气预报", css="注", js="你好，世界", h1="今天的天气",
               para="北京今天晴转多云，最高气温２８度。明天有小雨。", url="北京",
               tip="天气详情", link="搜索", alt="长城的照片", value="北京市", area="请留言"),
    # gb18030 beyond GBK: a four-byte character outside the BMP, one inside it
    # (U+00A5) and the euro sign.
    "zh4": dict(title="天气预报𠮷", css="注", js="你好，𠮷", h1="今天的天气",
                para="日元符号¥，欧元符号€，姓氏𠮷。", url="𠮷",
                tip="天气详情", link="搜索", alt="长城的照片", value="北京市", area="请留言"),
    "ko": dict(title="오늘의 날씨", css="주", js="안녕하세요, 세계", h1="오늘의 날씨",
               para="서울은 맑고 최고 기온은 ２８도입니다. 漢字도 있습니다.", url="서울",
               tip="날씨 정보", link="검색", alt="남산 타워 사진", value="서울특별시", area="의견을 남겨 주세요"),
}

RICH_ENCODINGS = {"ja": {}, "zh": {"gbk": "gbk"}, "zh4": {"gb18030": "gb18030"},
                  "ko": {"euckr": "euc_kr"}}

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
    for name, text in RICH_TEXT.items():
        page = RICH.format(**text)
        out[f"rich_{name}.utf8.html"] = page.encode("utf-8")
        for suffix, codec in RICH_ENCODINGS[name].items():
            out[f"rich_{name}.{suffix}.html"] = encode(page, codec)
    out["ja_mixed.utf8.html"] = "".join(text for _, text in JA_MIXED).encode("utf-8")
    out["ja_mixed.html"] = mixed
    return out


def main():
    check = check_flag(__doc__.splitlines()[0])
    return write_or_check("gen_fixtures", {f"packs/testdata/{name}": data for name, data in files().items()}, check)


if __name__ == "__main__":
    sys.exit(main())
