// Form data transcoded from the browser's charset to the page's, and the
// bounded memory of which page charset an origin served a browser last.
#include "ruv/engine/form_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using unicodeconv::LegacyCharset;

TEST(FormCharset, FormTextGoesToThePagesCharset) {
    struct Case {
        const char* what;
        FormCharset charset;
        const char* sent;
        const char* expected;
    };
    const Case cases[] = {
        {"Shift_JIS to UTF-8", {LegacyCharset::kShiftJis, UnicodeEncoding::Utf8}, "q=%93%FA%96%7B&x=1",
         "q=%E6%97%A5%E6%9C%AC&x=1"},
        {"a Shift_JIS trail that is ASCII", {LegacyCharset::kShiftJis, UnicodeEncoding::Utf8}, "q=%83A", "q=%E3%82%A2"},
        {"'+', '&', '=' and escaped ASCII stay", {LegacyCharset::kShiftJis, UnicodeEncoding::Utf8},
         "a+b=%93%FA+%26%3D&c=%7E~", "a+b=%E6%97%A5+%26%3D&c=%7E~"},
        {"raw bytes as a browser's query may hold them", {LegacyCharset::kShiftJis, UnicodeEncoding::Utf8},
         "q=\x93\xFA", "q=%E6%97%A5"},
        {"to EUC-JP", {LegacyCharset::kShiftJis, UnicodeEncoding::EucJp}, "q=%93%FA", "q=%C6%FC"},
        {"from EUC-KR to UTF-8", {LegacyCharset::kEucKorean, UnicodeEncoding::Utf8}, "q=%C7%D1", "q=%ED%95%9C"},
        {"from ISO-2022-JP", {LegacyCharset::kIso2022Jp, UnicodeEncoding::Utf8}, "q=%1B%24BF%7C%1B%28B",
         "q=%E6%97%A5"},
        {"what the page's charset lacks as a reference", {LegacyCharset::kEucKorean, UnicodeEncoding::ShiftJis},
         "q=%C7%D1%A1%A1", "q=%26%2354620%3B%81%40"},
        {"malformed escapes as they came", {LegacyCharset::kShiftJis, UnicodeEncoding::Utf8}, "q=%9&r=%%93%FA",
         "q=%9&r=%25%E6%97%A5"},
    };
    for (const Case& c : cases) EXPECT_EQ(TranscodeFormText(c.sent, c.charset), c.expected) << c.what;
}

TEST(FormCharset, TheMemoryKeepsTheLastServedAndIsBounded) {
    FormCharsets& known = KnownFormCharsets();
    known.Clear();
    const std::string key = FormCharsetKey("192.168.1.20", "example.com", "80");
    EXPECT_EQ(key, "192.168.1.20 example.com:80");
    EXPECT_FALSE(known.Find(key));
    known.Remember(key, {LegacyCharset::kShiftJis, UnicodeEncoding::Utf8});
    known.Remember(key, {LegacyCharset::kShiftJis, UnicodeEncoding::EucJp});
    ASSERT_TRUE(known.Find(key));
    EXPECT_EQ(known.Find(key)->page, UnicodeEncoding::EucJp);
    // The least recently served goes first.
    for (std::size_t i = 0; i < FormCharsets::kMost; ++i)
        known.Remember(FormCharsetKey("10.0.0.1", std::string("h").append(std::to_string(i)), "80"), {LegacyCharset::kGbk, UnicodeEncoding::Utf8});
    EXPECT_FALSE(known.Find(key));
    EXPECT_TRUE(known.Find(FormCharsetKey("10.0.0.1", "h1", "80")));
    known.Remember(FormCharsetKey("10.0.0.1", "h1", "80"), {LegacyCharset::kGbk, UnicodeEncoding::Utf8});
    known.Remember(key, {LegacyCharset::kGbk, UnicodeEncoding::Utf8});
    EXPECT_TRUE(known.Find(FormCharsetKey("10.0.0.1", "h1", "80")));
    EXPECT_FALSE(known.Find(FormCharsetKey("10.0.0.1", "h0", "80")));
    known.Clear();
}

}  // namespace
