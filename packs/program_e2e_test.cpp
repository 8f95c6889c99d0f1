// The language packs end to end: the real ruv program with each pack active
// in turn (named in its settings file), a loopback origin serving the
// fixture pages, and a browser: a plain socket first, then headless
// Chromium, whose rendered text must be the page's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "packs/frame/html_convert.h"
#include "packs/ruvbig5/big5_pack.h"
#include "packs/ruvgb/gb_pack.h"
#include "packs/ruvjpn/jpn_pack.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "testsupport/converted_text.h"
#include "testsupport/memory_sink.h"
#include "testsupport/chromium.h"
#include "testsupport/origin.h"
#include "testsupport/pack_harness.h"
#include "testsupport/process.h"
#include "testsupport/program.h"
#include "testsupport/support.h"

namespace {

constexpr char kHtmlHeader[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";

using Converter = int (*)(testsupport::MemorySink&, const ResponseState&, RuvBuf&, const unsigned char*, int);

struct Page {
    const char* pack;      // as the settings name it
    const char* encoded;   // fixture served by the origin
    const char* original;  // its text in UTF-8
    Converter convert;     // the pack's frame, for the bytes to expect
};

const Page kPages[] = {
    {"ruvjpn.dll", "ja.sjis.html", "ja.utf8.html", &packframe::ConvertRun<ruvjpn::Pack, testsupport::MemorySink>},
    {"ruvjpn.dll", "ja.eucjp.html", "ja.utf8.html", &packframe::ConvertRun<ruvjpn::Pack, testsupport::MemorySink>},
    {"ruvjpn.dll", "ja.iso2022jp.html", "ja.utf8.html", &packframe::ConvertRun<ruvjpn::Pack, testsupport::MemorySink>},
    {"ruvgb.dll", "zh_cn.gb2312.html", "zh_cn.utf8.html", &packframe::ConvertRun<ruvgb::Pack, testsupport::MemorySink>},
    {"ruvbig5.dll", "zh_tw.big5.html", "zh_tw.utf8.html", &packframe::ConvertRun<ruvbig5::Pack, testsupport::MemorySink>},
};

class PackProgram : public ::testing::Test {
protected:
    // Starts ruv from the build's program directory with `pack` active.
    void StartRuv(const std::string& pack) {
        ruv_.reset();
        testsupport::WriteRuvSettings(platform::SettingsFilePath(), port_, "\"tLangPack\"=\"" + pack + "\"\n");
        testsupport::ProcessSetup setup;
        setup.path = RUV_BIN_DIR "/ruv";
        setup.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
        ruv_ = std::make_unique<testsupport::Process>(setup);
        ASSERT_TRUE(ruv_->WaitForStderr(testsupport::ReadyLine(port_))) << ruv_->stderrText();
        ASSERT_NE(ruv_->stderrText().find("language pack " + pack + ","), std::string::npos) << ruv_->stderrText();
    }

    // What a browser gets for the origin's page through ruv.
    std::string Fetch(std::uint16_t originPort) const {
        platform::Socket browser(testsupport::ConnectLoopback(port_));
        EXPECT_TRUE(browser.valid());
        testsupport::WriteAll(browser.get(),
                              "GET http://127.0.0.1:" + std::to_string(originPort) + "/page.html HTTP/1.0\r\n\r\n");
        return testsupport::ReadAll(browser.get());
    }

    static std::string Expected(const Page& page, const std::string& bytes) {
        RuvBuf out = testsupport::NewRuvBuf("CEFONT");
        testsupport::MemorySink sink;
        ResponseState response = testsupport::NewResponseState(CONTENT_HTML);
        page.convert(sink, response, out, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<int>(bytes.size()));
        return sink.sent;
    }

    testsupport::TempHome home_;
    std::unique_ptr<testsupport::Process> ruv_;
    const std::uint16_t port_ = testsupport::FreeLoopbackPort();
};

TEST_F(PackProgram, EveryEncodingThroughItsPack) {
    std::string active;
    for (const Page& page : kPages) {
        if (page.pack != active) {
            StartRuv(page.pack);
            active = page.pack;
        }
        std::string bytes = testsupport::ReadFixture(page.encoded);
        testsupport::Origin origin(kHtmlHeader + bytes);
        std::string answer = Fetch(origin.port());
        ASSERT_TRUE(answer.starts_with(kHtmlHeader)) << page.encoded << ": " << answer.substr(0, 200);
        std::string body = answer.substr(sizeof kHtmlHeader - 1);
        EXPECT_EQ(body, Expected(page, bytes)) << page.encoded;
        EXPECT_EQ(testsupport::ReadConverted(body), testsupport::ReadFixture(page.original)) << page.encoded;
    }
}

// The text of a page's body as a reader sees it: tags gone, the common
// entities read, and no white space (the Japanese pack adds blanks, and a
// browser's serializer moves line ends).
std::string BodyText(const std::string& html) {
    std::size_t open = html.find("<body");
    if (open == std::string::npos) open = html.find("<BODY");
    std::size_t close = html.rfind("</body>");
    if (close == std::string::npos) close = html.rfind("</BODY>");
    if (open == std::string::npos || close == std::string::npos || close < open) return "(no body)";
    std::string text;
    bool inTag = false;
    for (std::size_t i = open; i < close; ++i) {
        char c = html[i];
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag && c != ' ' && c != '\n' && c != '\r' && c != '\t') text += c;
    }
    for (const auto& [entity, plain] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}}) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), plain);
    }
    return text;
}


TEST_F(PackProgram, ChromiumShowsTheTextThroughRuv) {
    const std::string chromium = testsupport::FindChromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
    for (const Page& page : {kPages[0], kPages[4]}) {
        StartRuv(page.pack);
        testsupport::Origin origin(kHtmlHeader + testsupport::ReadFixture(page.encoded));
        testsupport::RunResult dom = testsupport::RunChromium(
            chromium, "http://127.0.0.1:" + std::to_string(origin.port()) + "/page.html", port_, "--dump-dom");
        ASSERT_EQ(dom.exitCode, 0) << page.encoded;
        EXPECT_NE(dom.output.find("<font face=\"CEFONT\">"), std::string::npos) << dom.output;
        const std::string expected = BodyText(testsupport::ReadFixture(page.original));
        ASSERT_GT(expected.size(), 300u);
        EXPECT_EQ(BodyText(dom.output), expected) << page.encoded;
        EXPECT_GE(origin.Connections(), 1u) << "the page came through ruv from the origin";
    }
}

}  // namespace
