// szOutput through the real ruv program and loopback origins: one UTF-8
// Japanese page out in the FONT, references and Shift_JIS forms (read back
// with the C library's iconv), a Shift_JIS page for the Japanese pack out
// as references and as EUC-JP, form data a Shift_JIS browser sends
// reaching the UTF-8 origin as UTF-8, and a local file.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "testsupport/origin.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using testsupport::Origin;

// `bytes` from `from` to UTF-8, by the C library; "" when it cannot.
std::string Iconv(const char* from, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    std::string in = bytes, out(bytes.size() * 4 + 16, '\0');
    char* inAt = in.data();
    char* outAt = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t done = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return "";
    out.resize(out.size() - outLeft);
    return out;
}

std::string Utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    if (cp < 0x800) return {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
    if (cp < 0x10000)
        return {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | (cp >> 6 & 0x3F)),
                static_cast<char>(0x80 | (cp & 0x3F))};
    return {static_cast<char>(0xF0 | cp >> 18), static_cast<char>(0x80 | (cp >> 12 & 0x3F)),
            static_cast<char>(0x80 | (cp >> 6 & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

// Every "&#N;" made the character it stands for.
std::string Unreferenced(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t end = text.find(';', i);
        if (text.substr(i, 2) == "&#" && end != std::string_view::npos && end - i <= 10) {
            out += Utf8(static_cast<char32_t>(std::strtoul(std::string(text.substr(i + 2, end - i - 2)).c_str(), nullptr, 10)));
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Answer {
    std::string header;
    std::string body;
};

Answer Split(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return {answer, ""};
    return {answer.substr(0, end + 4), answer.substr(end + 4)};
}

const std::string kPage =
    "<html><head><meta charset=\"utf-8\"><title>日本語</title></head>"
    "<body><p>日本語のテキスト、한국어 😀 café</p><a href=\"/検索?q=日本\">リンク</a></body></html>";
// What every form writes of the page's one link.
const std::string kLink = "<a href=\"/%E6%A4%9C%E7%B4%A2?q=%E6%97%A5%E6%9C%AC\">";

const std::string kUtf8Answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + kPage;

class OutputFormProgram : public ::testing::Test {
protected:
    Answer Through(std::string_view output, const std::string& answer, std::string_view more = "") {
        ruv_.Start("\"szOutput\"=\"" + std::string(output) + "\"\n\"iSendPauseMs\"=dword:00000000\n" + std::string(more));
        Origin origin(answer);
        return Split(ruv_.Get(origin.port()));
    }

    testsupport::TempHome home_;
    testsupport::RunningRuv ruv_;
};

TEST_F(OutputFormProgram, OneUtf8PageInEachForm) {
    const Answer font = Through("font", kUtf8Answer);
    EXPECT_NE(font.header.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << font.header;
    EXPECT_NE(font.body.find("<FONT FACE=\"CEFONT\">&#26085;&#26412;&#35486;"), std::string::npos) << font.body;
    EXPECT_NE(font.body.find("<meta charset=\"utf-8\">"), std::string::npos);

    const Answer ncr = Through("NCR", kUtf8Answer);
    EXPECT_NE(ncr.header.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << ncr.header;
    EXPECT_EQ(ncr.body.find("FONT"), std::string::npos) << ncr.body;
    EXPECT_NE(ncr.body.find("<p>&#26085;&#26412;&#35486;"), std::string::npos) << ncr.body;
    EXPECT_NE(ncr.body.find(kLink), std::string::npos) << ncr.body;
    EXPECT_NE(Unreferenced(ncr.body).find("<p>日本語のテキスト、한국어 😀 café</p>"), std::string::npos);

    const Answer sjis = Through("shift_jis", kUtf8Answer);
    EXPECT_NE(sjis.header.find("Content-Type: text/html; charset=Shift_JIS\r\n"), std::string::npos) << sjis.header;
    EXPECT_EQ(sjis.body.find("FONT"), std::string::npos);
    // Characters outside Shift_JIS as references, the rest as its bytes.
    EXPECT_NE(sjis.body.find("&#54620;&#44397;&#50612; &#128512; caf&#233;"), std::string::npos);
    const std::string read = Iconv("SHIFT_JIS", sjis.body);
    ASSERT_FALSE(read.empty()) << "not Shift_JIS";
    std::string expected = kPage;
    expected.replace(expected.find("charset=\"utf-8\""), 15, "charset=\"Shift_JIS\"");
    expected.replace(expected.find("<a href="), std::string_view("<a href=\"/検索?q=日本\">").size(), kLink);
    EXPECT_EQ(Unreferenced(read), expected);
}

// The Japanese pack's page, undeclared: the engine's Shift_JIS decoder
// reads it for the forms the pack does not write.
TEST_F(OutputFormProgram, UndeclaredShiftJisAsNcrAndEucJp) {
    const std::string page = "<html><body><p>\x93\xFA\x96\x7B\x8C\xEA\xB1</p></body></html>";
    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + page;
    const Answer ncr = Through("ncr", answer, "\"tLangPack\"=\"ruvjpn.dll\"\n");
    EXPECT_EQ(ncr.body, "<html><body><p>&#26085;&#26412;&#35486;&#65393;</p></body></html>");
    const Answer euc = Through("euc-jp", answer, "\"tLangPack\"=\"ruvjpn.dll\"\n");
    EXPECT_NE(euc.header.find("Content-Type: text/html; charset=EUC-JP\r\n"), std::string::npos) << euc.header;
    EXPECT_EQ(Iconv("EUC-JP", euc.body), "<html><body><p>日本語ｱ</p></body></html>");
}

// A browser served Shift_JIS sends its form in Shift_JIS; the UTF-8 origin
// that served the form gets UTF-8, in the query string and in the body.
TEST_F(OutputFormProgram, ShiftJisFormPostReachesUtf8Origin) {
    ruv_.Start("\"szOutput\"=\"shift_jis\"\n\"iSendPauseMs\"=dword:00000000\n");
    Origin origin(Origin::Script{{{kUtf8Answer}}});
    const std::string host = "127.0.0.1:" + std::to_string(origin.port());
    ASSERT_NE(Split(ruv_.Get(origin.port())).header.find("charset=Shift_JIS"), std::string::npos);

    const std::string body = "q=%93%FA%96%7B&n=a+b";
    ruv_.Exchange("POST http://" + host + "/find?w=%8C%EA HTTP/1.0\r\nHost: " + host +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string got = origin.Received(1);
    EXPECT_NE(got.find("POST /find?w=%E8%AA%9E HTTP/1."), std::string::npos) << got;
    EXPECT_NE(got.find("Content-Length: 26\r\n"), std::string::npos) << got;
    EXPECT_TRUE(got.ends_with("\r\n\r\nq=%E6%97%A5%E6%9C%AC&n=a+b")) << got;
}

// A local UTF-8 file goes out in the browser's form as a proxied page does.
TEST_F(OutputFormProgram, ALocalFileInShiftJis) {
    ruv_.Start("\"szOutput\"=\"shift_jis\"\n\"iSendPauseMs\"=dword:00000000\n");
    testsupport::TempDir files;
    testsupport::WriteFile(files.path() + "/page.html", kPage);
    const Answer answer = Split(ruv_.Exchange("GET http://localhost" + files.path() + "/page.html HTTP/1.0\r\n\r\n"));
    EXPECT_NE(answer.header.find("charset=Shift_JIS\r\n"), std::string::npos) << answer.header;
    const std::string read = Iconv("SHIFT_JIS", answer.body);
    EXPECT_NE(read.find("<meta charset=\"Shift_JIS\"><title>日本語</title>"), std::string::npos) << answer.body;
    EXPECT_NE(Unreferenced(read).find("<p>日本語のテキスト、한국어 😀 café</p>"), std::string::npos) << read;
}

}  // namespace
