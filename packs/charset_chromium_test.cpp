// Today's pages as a standards browser shows them through ruv: headless
// Chromium reads the same page once from the origin itself and once through
// ruv; the text, the title, attribute values, script strings and what the
// page's own script reads must be the same, and so must the rendering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/chromium.h"
#include "testsupport/origin.h"
#include "testsupport/pack_harness.h"
#include "testsupport/page_text.h"
#include "testsupport/process.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using testsupport::Between;

// The serialized body without its tags: what a reader sees, whatever
// elements (such as FONT) carry it.
std::string Text(const std::string& dom) {
    std::string body = Between(dom, "<body>", "</body>"), text;
    bool inTag = false;
    for (char c : body) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) text += c;
    }
    return text;
}

class CharsetChromium : public ::testing::Test {
protected:
    void SetUp() override {
        chromium_ = testsupport::FindChromium();
        if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
    }

    void StartRuv(const std::string& more = "") { ruv_.Start("\"tLangPack\"=\"ruvjpn.dll\"\n" + more); }

    // Chromium on `url`, through ruv or straight to the origin, doing `what`
    // ("--dump-dom" or "--screenshot=FILE").
    testsupport::RunResult Chromium(const std::string& url, bool throughRuv, const std::string& what) {
        return testsupport::RunChromium(chromium_, url, throughRuv ? ruv_.port() : 0, what);
    }

    std::string chromium_;
    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

TEST_F(CharsetChromium, SameTextAttributesAndTitleThroughRuv) {
    StartRuv();
    struct Page {
        const char* fixture;
        const char* charset;
        const char* title;  // as the original holds it
    };
    const Page pages[] = {
        {"rich_ja.utf8.html", "utf-8", "東京の天気と𠮷野家"},
        {"rich_zh.gbk.html", "gbk", "天气预报"},
        {"rich_zh4.gb18030.html", "gb18030", "天气预报𠮷"},
        {"rich_ko.euckr.html", "euc-kr", "오늘의 날씨"},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.fixture);
        testsupport::Origin origin("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=" + std::string(page.charset) +
                                   "\r\n\r\n" + testsupport::ReadFixture(page.fixture));
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/page.html";
        testsupport::RunResult direct = Chromium(url, false, "--dump-dom");
        testsupport::RunResult through = Chromium(url, true, "--dump-dom");
        ASSERT_EQ(direct.exitCode, 0);
        ASSERT_EQ(through.exitCode, 0);
        // The page's own script reads the title, its string, the link's URL
        // and title, the image's alternative text, the field and the text area.
        // (The link's URL as the server reads it: a byte may come escaped.)
        const std::string probe = testsupport::PercentDecode(Between(direct.output, "<p id=\"probe\">", "</p>"));
        ASSERT_TRUE(probe.starts_with(std::string(page.title) + " | ")) << probe;
        EXPECT_EQ(testsupport::PercentDecode(Between(through.output, "<p id=\"probe\">", "</p>")), probe);
        EXPECT_EQ(Between(through.output, "<title>", "</title>"), page.title);
        EXPECT_EQ(testsupport::PercentDecode(Text(through.output)), testsupport::PercentDecode(Text(direct.output)));
        EXPECT_NE(through.output.find("<font face=\"CEFONT\">"), std::string::npos) << through.output;
    }
}

// The language packs write no markup into a title either: the window shows
// the page's own title, undeclared (the active pack) or declared.
TEST_F(CharsetChromium, LegacyPagesShowTheirTitleAsText) {
    StartRuv();
    struct Page {
        const char* encoded;
        const char* original;
        const char* contentType;
    };
    for (const Page& page : {Page{"ja.sjis.html", "ja.utf8.html", "text/html"},
                             Page{"zh_tw.big5.html", "zh_tw.utf8.html", "text/html; charset=big5"}}) {
        SCOPED_TRACE(page.encoded);
        testsupport::Origin origin("HTTP/1.0 200 OK\r\nContent-Type: " + std::string(page.contentType) + "\r\n\r\n" +
                                   testsupport::ReadFixture(page.encoded));
        testsupport::RunResult through =
            Chromium("http://127.0.0.1:" + std::to_string(origin.port()) + "/page.html", true, "--dump-dom");
        ASSERT_EQ(through.exitCode, 0);
        EXPECT_EQ(Between(through.output, "<title>", "</title>"),
                  Between(testsupport::ReadFixture(page.original), "<TITLE>", "</TITLE>"));
    }
}

// The difference in pixels of two images, as ImageMagick counts it.
std::string PixelsApart(const std::string& a, const std::string& b) {
    testsupport::RunResult r = testsupport::RunProgram({"/bin/sh", "-c", "compare -metric AE '" + a + "' '" + b + "' null: 2>&1; true"});
    return r.output;
}

TEST_F(CharsetChromium, AUtf8PageRendersAsTheOriginal) {
    if (::access("/usr/bin/compare", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
    testsupport::TempDir shots;
    testsupport::Origin origin("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                               testsupport::ReadFixture("rich_ja.utf8.html"));
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/page.html";
    const std::string original = shots.path() + "/original.png", converted = shots.path() + "/converted.png",
                      packOnly = shots.path() + "/pack-only.png";
    StartRuv();
    ASSERT_EQ(Chromium(url, false, "--screenshot=" + original).exitCode, 0);
    ASSERT_EQ(Chromium(url, true, "--screenshot=" + converted).exitCode, 0);
    // The probe line shows the title and the attribute values on the page itself.
    EXPECT_EQ(PixelsApart(original, converted), "0");
    // The same page through the active pack alone looks different: the
    // comparison sees what the conversion does.
    StartRuv("\"bCharsetRouting\"=dword:00000000\n");
    ASSERT_EQ(Chromium(url, true, "--screenshot=" + packOnly).exitCode, 0);
    EXPECT_NE(PixelsApart(original, packOnly), "0");
    if (HasFailure()) {
        std::string kept = RUV_TEST_DIR "/charset_chromium_";
        testsupport::RunProgram({"cp", original, kept + "original.png"});
        testsupport::RunProgram({"cp", converted, kept + "converted.png"});
    }
}

// A browser served Shift_JIS (szOutput): the page it reads from the
// UTF-8 original is the same text, title, attribute values and script
// strings, rendered alike, with no FONT element, and the document is
// Shift_JIS by the answer's word and its own <meta>.
TEST_F(CharsetChromium, AUtf8PageServedAsShiftJisShowsTheSame) {
    testsupport::Origin origin(testsupport::Origin::Script{{{"HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
                                                            testsupport::ReadFixture("rich_ja.utf8.html")}}});
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/page.html";
    StartRuv("\"szOutput\"=\"shift_jis\"\n");
    testsupport::RunResult direct = Chromium(url, false, "--dump-dom");
    testsupport::RunResult through = Chromium(url, true, "--dump-dom");
    ASSERT_EQ(direct.exitCode, 0);
    ASSERT_EQ(through.exitCode, 0);
    const std::string probe = testsupport::PercentDecode(Between(direct.output, "<p id=\"probe\">", "</p>"));
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(testsupport::PercentDecode(Between(through.output, "<p id=\"probe\">", "</p>")), probe);
    EXPECT_EQ(Between(through.output, "<title>", "</title>"), Between(direct.output, "<title>", "</title>"));
    EXPECT_EQ(testsupport::PercentDecode(Text(through.output)), testsupport::PercentDecode(Text(direct.output)));
    EXPECT_EQ(through.output.find("<font"), std::string::npos) << through.output;
    if (::access("/usr/bin/compare", X_OK) != 0) return;
    testsupport::TempDir shots;
    const std::string original = shots.path() + "/original.png", converted = shots.path() + "/shift_jis.png";
    ASSERT_EQ(Chromium(url, false, "--screenshot=" + original).exitCode, 0);
    ASSERT_EQ(Chromium(url, true, "--screenshot=" + converted).exitCode, 0);
    EXPECT_EQ(PixelsApart(original, converted), "0");
}

}  // namespace
