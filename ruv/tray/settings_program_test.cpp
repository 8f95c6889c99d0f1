// The settings file through the real ruv: a number written as text is not
// taken as a number; the page shows the default and standard error says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testsupport/origin.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

const std::string kShiftJisPage =
    "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n\r\n<P>\x93\xfa\x96\x7b</P>";

struct Served {
    std::string body;    // the converted page
    std::string stderrText;
};

// The page through ruv started with `lines`, and what ruv said meanwhile.
Served ConvertedWith(const std::string& lines) {
    testsupport::RunningRuv ruv;
    testsupport::Origin origin(kShiftJisPage);
    ruv.Start("\"tLangPack\"=\"ruvjpn.dll\"\n" + lines);
    const std::string answer = ruv.Get(origin.port(), "/");
    Served run{answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)), ruv.Stderr()};
    ruv.Stop();
    return run;
}

TEST(SettingsProgram, ATextFontSizeGivesSizeZeroAndALine) {
    testsupport::TempHome home;

    const Served asDword = ConvertedWith("\"iFontSize\"=dword:00000003\n");
    EXPECT_NE(asDword.body.find("<FONT SIZE=3 FACE=\"CEFONT\">"), std::string::npos) << asDword.body;
    EXPECT_EQ(asDword.stderrText.find("iFontSize"), std::string::npos) << asDword.stderrText;

    const Served asText = ConvertedWith("\"iFontSize\"=\"3\"\n");
    EXPECT_NE(asText.body.find("<FONT FACE=\"CEFONT\">"), std::string::npos) << asText.body;
    EXPECT_EQ(asText.body.find("SIZE"), std::string::npos) << asText.body;
    EXPECT_NE(asText.stderrText.find("ruv: iFontSize: \"3\" is text, not a dword:; using 0\n"), std::string::npos)
        << asText.stderrText;
}

}  // namespace
