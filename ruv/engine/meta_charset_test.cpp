// The charset a page names, rewritten: Content-Type values and lines, and
// <meta> tags whole and cut anywhere in a body's pieces.
#include "ruv/engine/meta_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The third and fifth pairs are the hard ones. A parameter after the charset moves ahead of it, so
// `level=1` ends up before the new `charset`, and a `;charset=b` inside the quoted title is text,
// so it stays and a real parameter is appended. The header check adds that the field name is
// matched in lower case too and that `X-A` keeps its value, since only Content-Type lines are
// rewritten.
TEST(MetaCharset, ContentTypeValuesNameTheNewCharset) {
    const std::pair<const char*, const char*> cases[] = {
        {"text/html", "text/html; charset=Shift_JIS"},
        {"text/html; charset=utf-8", "text/html; charset=Shift_JIS"},
        {"text/html;charset=\"UTF-8\"; level=1", "text/html; level=1; charset=Shift_JIS"},
        {"text/html; CHARSET=utf-8; charset=x", "text/html; charset=Shift_JIS"},
        {"text/html; title=\"a;charset=b\"", "text/html; title=\"a;charset=b\"; charset=Shift_JIS"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(TypeWithCharset(value, "Shift_JIS"), expected) << value;
    EXPECT_EQ(HeaderWithCharset("HTTP/1.0 200 OK\r\ncontent-type: text/html; charset=utf-8\r\nX-A: charset=b\r\n\r\n",
                                "EUC-JP"),
              "HTTP/1.0 200 OK\r\ncontent-type: text/html; charset=EUC-JP\r\nX-A: charset=b\r\n\r\n");
}

// Only the charset's own characters change: the quotes around it, the letter case of the tag, the
// spaces round '=' and the order of the attributes must come out as they went in. `charsetx` must
// not pass for the parameter, and http-equiv counts even when it follows the content it explains.
TEST(MetaCharset, MetaTagsOfBothFormsNameTheNewCharset) {
    const std::pair<const char*, const char*> cases[] = {
        {"<meta charset=utf-8>", "<meta charset=Shift_JIS>"},
        {"<META CHARSET=\"utf-8\" />", "<META CHARSET=\"Shift_JIS\" />"},
        {"<meta name=x charset='utf-8'>", "<meta name=x charset='Shift_JIS'>"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"},
        {"<meta content='text/html;charset = \"gbk\"' http-equiv=content-type>",
         "<meta content='text/html;charset = \"Shift_JIS\"' http-equiv=content-type>"},
        {"<meta\tcontent=\"text/html; charsetx; charset=euc-kr\" http-equiv=Content-Type>",
         "<meta\tcontent=\"text/html; charsetx; charset=Shift_JIS\" http-equiv=Content-Type>"},
    };
    for (const auto& [tag, expected] : cases) {
        const std::optional<std::string> got = MetaTagWithCharset(tag, "Shift_JIS");
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(got) << tag;
        EXPECT_EQ(*got, expected);
    }
    // Tags that name no charset stay as they are.
    for (const char* tag : {"<meta name=description content=\"charset=utf-8\">", "<meta http-equiv=refresh content=1>",
                            "<meta http-equiv=content-type content=text/html>", "<meta charset>"})
        EXPECT_FALSE(MetaTagWithCharset(tag, "Shift_JIS")) << tag;
}

TEST(MetaCharset, ABodyCutAnywhereIsRewrittenAlike) {
    // Holds the near misses along with the tags: `<metadata>` only begins like a meta tag, the
    // title has a '>' outside a tag, and the last tag has a quoted '>' that must not end it.
    const std::string page =
        "<html><head><meta charset=\"utf-8\"><metadata>x</metadata><title>a>b</title>"
        "<meta http-equiv=Content-Type content=\"text/html; charset=utf-8\"></head><p>m<meta charset=utf-8 x='>'>";
    const std::string expected =
        "<html><head><meta charset=\"EUC-KR\"><metadata>x</metadata><title>a>b</title>"
        "<meta http-equiv=Content-Type content=\"text/html; charset=EUC-KR\"></head><p>m<meta charset=EUC-KR x='>'>";
    // Cuts at 0 and at page.size() are included, so an empty first and an empty second piece are
    // tried as well.
    for (std::size_t cut = 0; cut <= page.size(); ++cut) {
        MetaCharsetRewriter rewriter("EUC-KR");
        std::string scratch;
        // Copied at once, since the returned view may point into `scratch`, which the second Feed
        // is given again.
        std::string out(rewriter.Feed(std::string_view(page).substr(0, cut), scratch));
        out += rewriter.Feed(std::string_view(page).substr(cut), scratch);
        out += rewriter.Finish();
        EXPECT_EQ(out, expected) << cut;
    }
    // A tag that never ends goes on as it came, at the end at the latest.
    MetaCharsetRewriter rewriter("EUC-KR");
    // The 3000 filler characters take the tag past kTagMost (2048), so it may not be held as a
    // whole.
    const std::string open = "a<meta charset=utf-8 " + std::string(3000, 'x');
    std::string scratch;
    EXPECT_EQ(std::string(rewriter.Feed(open, scratch)) + rewriter.Finish(), open);
}

}  // namespace
