#include "ruv/engine/https_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kLongHost(255, 'a');

TEST(MakeHttpOrigin, TakesOnlyHostNamesAndBracketedAddresses) {
    struct Case {
        std::string host;
        std::uint16_t port;
        const char* expected;  // the origin's host, or null for none
    };
    const Case cases[] = {
        {"Www.Example.COM", 80, "www.example.com"},
        {"under_score-9.example", 8443, "under_score-9.example"},
        {"[2001:DB8::1]", 443, "[2001:db8::1]"},
        {"[::ffff:1.2.3.4]", 80, "[::ffff:1.2.3.4]"},
        {kLongHost, 80, kLongHost.c_str()},
        {kLongHost + "a", 80, nullptr},
        {"", 80, nullptr},
        {"a b", 80, nullptr},
        {"a\nb 80", 80, nullptr},
        {"a\rb", 80, nullptr},
        {"host:8080", 80, nullptr},
        {"user@host", 80, nullptr},
        {"h%41", 80, nullptr},
        {"[1.2.3.4]", 80, nullptr},
        {"[::1", 80, nullptr},
        {"[::g]", 80, nullptr},
        {"[]", 80, nullptr},
        {"example.com", 0, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<HttpOrigin> origin = MakeHttpOrigin(c.host, c.port);
        if (c.expected == nullptr) {
            EXPECT_FALSE(origin) << c.host;
        } else {
            ASSERT_TRUE(origin) << c.host;
            EXPECT_EQ(origin->host, c.expected);
            EXPECT_EQ(origin->port, c.port);
        }
    }
}

TEST(ReadHttpsUrl, ReadsTheSchemeAndAuthority) {
    struct Case {
        std::string text;
        std::size_t length;  // 0: none
        const char* http;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"https://Www.Example.com/a?b", 23, "http://Www.Example.com:443", "www.example.com", 443},
        {"HTTPS://h:443/x", 13, "http://h:443", "h", 443},
        {"https://h:0443", 14, "http://h:443", "h", 443},
        {"https://h:8443/", 14, "http://h:8443", "h", 8443},
        {"https://h:/x", 10, "http://h:443", "h", 443},
        {"https://[::1]:8443/", 18, "http://[::1]:8443", "[::1]", 8443},
        {"https://[2001:DB8::1]", 21, "http://[2001:DB8::1]:443", "[2001:db8::1]", 443},
        {"https://h?q", 9, "http://h:443", "h", 443},
        {"https://h#f", 9, "http://h:443", "h", 443},
        {"https://h\r\n", 9, "http://h:443", "h", 443},
        {"https://h\"x", 9, "http://h:443", "h", 443},
        {"https://h>", 9, "http://h:443", "h", 443},
        {"https://" + kLongHost, 263, nullptr, kLongHost.c_str(), 443},
        {"http://h/", 0, nullptr, nullptr, 0},
        {" https://h/", 0, nullptr, nullptr, 0},
        {"https:/h/", 0, nullptr, nullptr, 0},
        {"https://", 0, nullptr, nullptr, 0},
        {"https:///x", 0, nullptr, nullptr, 0},
        {"https://user@h/", 0, nullptr, nullptr, 0},
        {"https://h:80/", 0, nullptr, nullptr, 0},
        {"https://h:0/", 0, nullptr, nullptr, 0},
        {"https://h:65536/", 0, nullptr, nullptr, 0},
        {"https://h:123456/", 0, nullptr, nullptr, 0},
        {"https://h:8x/", 0, nullptr, nullptr, 0},
        {"https://h:1:2/", 0, nullptr, nullptr, 0},
        {"https://b%61d/", 0, nullptr, nullptr, 0},
        {"https://[::1/", 0, nullptr, nullptr, 0},
        {"https://[::1]x/", 0, nullptr, nullptr, 0},
        {"https://" + kLongHost + "a", 0, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        std::optional<HttpsUrl> url = ReadHttpsUrl(c.text);
        if (c.length == 0) {
            EXPECT_FALSE(url) << c.text;
            continue;
        }
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->length, c.length) << c.text;
        if (c.http != nullptr) {
            EXPECT_EQ(url->http, c.http);
        }
        EXPECT_EQ(url->origin, (HttpOrigin{c.host, c.port})) << c.text;
        EXPECT_EQ(url->NeedsMemory(), c.port != 443) << c.text;
    }
}

TEST(RewriteHeaderLine, RewritesTheLinesThatSendTheBrowserOn) {
    struct Case {
        const char* line;
        const char* expected;  // null: no change
        HttpOrigin origin;
    };
    const Case cases[] = {
        // Port 443 is written out and names no origin to remember.
        {"Location: https://a.example/p?q=1\r\n", "Location: http://a.example:443/p?q=1\r\n", {"untouched", 1}},
        {"LOCATION: \tHTTPS://h:443", "LOCATION: \thttp://h:443", {"untouched", 1}},
        {"Content-Location: https://h/x\r\n", "Content-Location: http://h:443/x\r\n", {"untouched", 1}},
        {"Refresh: 0; url=https://h/x\r\n", "Refresh: 0; url=http://h:443/x\r\n", {"untouched", 1}},
        {"REFRESH: 0;URL='https://h:443/x'\r\n", "REFRESH: 0;URL='http://h:443/x'\r\n", {"untouched", 1}},
        // Another port keeps its number and names its origin.
        {"location:https://A.Example:8443/x\n", "location:http://A.Example:8443/x\n", {"a.example", 8443}},
        {"refresh: 5; Url = \"https://h:81/\"\n", "refresh: 5; Url = \"http://h:81/\"\n", {"h", 81}},
        {"Location: http://h/\r\n", nullptr, {}},
        {"Location: https://h:80/\r\n", nullptr, {}},
        {"Location: /relative\r\n", nullptr, {}},
        {"Location: https://user@h/\r\n", nullptr, {}},
        {"Location: x https://h/\r\n", nullptr, {}},
        {"Location : https://h/\r\n", nullptr, {}},
        {"X-Location: https://h/\r\n", nullptr, {}},
        {"Link: <https://h/>\r\n", nullptr, {}},
        {"Refresh: 0; https://h/\r\n", nullptr, {}},
        {"Refresh: 0; url=/x\r\n", nullptr, {}},
        {"Set-Cookie: url=https://h/\r\n", nullptr, {}},
        {"Location\r\n", nullptr, {}},
    };
    for (const Case& c : cases) {
        HttpOrigin origin{"untouched", 1};
        std::optional<std::string> line = RewriteHeaderLine(c.line, &origin);
        if (c.expected == nullptr) {
            EXPECT_FALSE(line) << c.line;
            EXPECT_EQ(origin, (HttpOrigin{"untouched", 1}));
        } else {
            ASSERT_TRUE(line) << c.line;
            EXPECT_EQ(*line, c.expected);
            EXPECT_EQ(origin, c.origin) << c.line;
        }
    }
}

struct Rewritten {
    std::string text;
    std::vector<HttpOrigin> found;
};

// `html` cut before each offset in `cuts` (ascending), fed piece by piece.
Rewritten Rewrite(const std::string& html, const std::vector<std::size_t>& cuts = {}) {
    HtmlLinkRewriter rewriter;
    Rewritten out;
    std::string scratch;
    std::size_t from = 0;
    std::vector<std::size_t> ends = cuts;
    ends.push_back(html.size());
    for (std::size_t end : ends) {
        out.text += rewriter.Feed(std::string_view(html).substr(from, end - from), scratch, out.found);
        from = end;
    }
    out.text += rewriter.Finish();
    return out;
}

// Every cut into two pieces, and one byte at a time, gives what one piece gives.
void ExpectSplitsAgree(const std::string& html) {
    const Rewritten whole = Rewrite(html);
    for (std::size_t cut = 0; cut <= html.size(); ++cut) {
        Rewritten split = Rewrite(html, {cut});
        ASSERT_EQ(split.text, whole.text) << "cut at " << cut << " of " << html;
        ASSERT_EQ(split.found, whole.found) << "cut at " << cut << " of " << html;
    }
    std::vector<std::size_t> bytes;
    for (std::size_t at = 1; at < html.size(); ++at) bytes.push_back(at);
    EXPECT_EQ(Rewrite(html, bytes).text, whole.text) << "byte by byte: " << html;
}

TEST(HtmlLinkRewriter, RewritesUrlAttributesOnly) {
    struct Case {
        std::string html;
        std::string expected;  // empty: unchanged
    };
    const Case cases[] = {
        {R"(<a href="https://h/x">)", R"(<a href="http://h:443/x">)"},
        {R"(<A HREF='HTTPS://Www.H:8443/p?q'>)", R"(<A HREF='http://Www.H:8443/p?q'>)"},
        {"<img src=https://h/i.png alt=x>", "<img src=http://h:443/i.png alt=x>"},
        {"<img\nsrc = https://h>", "<img\nsrc = http://h:443>"},
        {R"(<form action=" https://h:443/f">)", R"(<form action=" http://h:443/f">)"},
        {R"(<body background="https://h/b.gif"><p>)", R"(<body background="http://h:443/b.gif"><p>)"},
        {R"(<object data="https://h/o" codebase='https://h:444/c'>)",
         R"(<object data="http://h:443/o" codebase='http://h:444/c'>)"},
        {R"(<q cite="https://h/c"><img longdesc=https://h/d usemap='https://h/m'>)",
         R"(<q cite="http://h:443/c"><img longdesc=http://h:443/d usemap='http://h:443/m'>)"},
        {R"(<a title="https://h/" xhref="https://h/" href="https://h/">)",
         R"(<a title="https://h/" xhref="https://h/" href="http://h:443/">)"},
        {R"(<a title=x/ href="https://h/">)", R"(<a title=x/ href="http://h:443/">)"},
        {R"(<body backgrounds="https://h/" data-src="https://h/">)", ""},
        {R"(<br/><a/href="https://h/">)", R"(<br/><a/href="http://h:443/">)"},
        {R"(<a href="https://h">https://h/ text</a>)", R"(<a href="http://h:443">https://h/ text</a>)"},
        {"see https://h/ and href=\"https://h/\"", ""},
        {R"(<a href="x https://h/">)", ""},
        {R"(<a href="https://user@h/">)", ""},
        {R"(<a href="https://h:80/">)", ""},
        {R"(<a href="https:/h/">)", ""},
        {R"(<a href="https://" >)", ""},
        {"<a href=\"https://" + kLongHost + "/\">", "<a href=\"http://" + kLongHost + ":443/\">"},
        {"<a href=\"https://" + kLongHost + "a/\">", ""},
        {R"(<a href=https://h:444>)", R"(<a href=http://h:444>)"},
        // Markup that holds no attributes.
        {R"(</a href="https://h/">)", ""},
        {R"(a < b href="https://h/" >)", ""},
        {R"(<!-- <a href="https://h/"> -- > --><a href="https://h/">)",
         R"(<!-- <a href="https://h/"> -- > --><a href="http://h:443/">)"},
        {R"(<!--> <a href="https://h/"> --->)", ""},
        {R"(<!DOCTYPE html><a href="https://h/">)", R"(<!DOCTYPE html><a href="http://h:443/">)"},
        {R"(<!x <a href="https://h/">)", ""},
        // SCRIPT and STYLE content, to their own end tag.
        {R"(<script>d.write('<a href="https://h/">');</SCRIPT ><a href="https://h/">)",
         R"(<script>d.write('<a href="https://h/">');</SCRIPT ><a href="http://h:443/">)"},
        {R"(<script src="https://h/j.js"></scripts><a href="https://h/"></script>)",
         R"(<script src="http://h:443/j.js"></scripts><a href="https://h/"></script>)"},
        {R"(<STYLE>/* <a href="https://h/"> */</style><a href="https://h/">)",
         R"(<STYLE>/* <a href="https://h/"> */</style><a href="http://h:443/">)"},
        // META: the URL after "url=" in content.
        {R"(<meta http-equiv="refresh" content="0; URL=https://h/x">)",
         R"(<meta http-equiv="refresh" content="0; URL=http://h:443/x">)"},
        {R"(<META CONTENT="5;url = 'https://h:8443/'" HTTP-EQUIV=Refresh>)",
         R"(<META CONTENT="5;url = 'http://h:8443/'" HTTP-EQUIV=Refresh>)"},
        {R"(<meta content=0;uurl=https://h/>)", R"(<meta content=0;uurl=http://h:443/>)"},
        {R"(<meta content="https://h/">)", ""},
        {R"(<meta content="0; url=x" name="https://h/">)", ""},
        {R"(<a content="0; url=https://h/">)", ""},
        // ISO-2022-JP: nothing in two-byte mode is markup.
        {"\x1b$B<a href=\"https://h/\">\x1b(B<a href=\"https://h/\">",
         "\x1b$B<a href=\"https://h/\">\x1b(B<a href=\"http://h:443/\">"},
        {"\x1b$@<a href=\"https://h/\">\x1b(J<a href=\"https://h/\">",
         "\x1b$@<a href=\"https://h/\">\x1b(J<a href=\"http://h:443/\">"},
        {"\x1b$(D<a href=\"https://h/\">\x1bx<a href=\"https://h/\">",
         "\x1b$(D<a href=\"https://h/\">\x1bx<a href=\"http://h:443/\">"},
        {"<a title=\"\x1b$B\"\x1b(B\" href=\"https://h/\">", "<a title=\"\x1b$B\"\x1b(B\" href=\"http://h:443/\">"},
        {"<a href=\"https://h\x1b$B/\">", ""},
        // Shift_JIS and EUC-JP text around and inside the tags.
        {"\x82\xa0<a title=\"\x83\x5c\x95\x5c\" href=\"https://h/\">\x88\x9f</a>",
         "\x82\xa0<a title=\"\x83\x5c\x95\x5c\" href=\"http://h:443/\">\x88\x9f</a>"},
        {"\xa4\xa2<a href='https://h/'>\xb0\xa1", "\xa4\xa2<a href='http://h:443/'>\xb0\xa1"},
    };
    for (const Case& c : cases) {
        const std::string& expected = c.expected.empty() ? c.html : c.expected;
        EXPECT_EQ(Rewrite(c.html).text, expected) << c.html;
        ExpectSplitsAgree(c.html);
    }
}

// Port 443 needs no memory: only the other ports are reported.
TEST(HtmlLinkRewriter, NamesRewrittenOriginsOnOtherPorts) {
    Rewritten out = Rewrite(R"(<a href="https://A.example/"><img src="https://b.example:8443/i">)"
                            R"(<a href="https://a.example:443/2"><a href="https://C.example:444/">)");
    EXPECT_EQ(out.text, R"(<a href="http://A.example:443/"><img src="http://b.example:8443/i">)"
                        R"(<a href="http://a.example:443/2"><a href="http://C.example:444/">)");
    EXPECT_EQ(out.found, (std::vector<HttpOrigin>{{"b.example", 8443}, {"c.example", 444}}));
}

TEST(HtmlLinkRewriter, PassesUnchangedPiecesAsTheyAre) {
    HtmlLinkRewriter rewriter;
    std::string scratch;
    std::vector<HttpOrigin> found;
    const std::string text = "<p class=\"https://\">https://h/ <a href=\"http://h/\">x</a><script>";
    std::string_view out = rewriter.Feed(text, scratch, found);
    EXPECT_EQ(out.data(), text.data());
    EXPECT_EQ(out.size(), text.size());

    // A piece that ends inside a possible URL holds only those bytes back.
    const std::string open = "</script><a href=\"htt";
    out = rewriter.Feed(open, scratch, found);
    EXPECT_EQ(out, "</script><a href=\"");
    out = rewriter.Feed("p://x\">", scratch, found);
    EXPECT_EQ(out, "http://x\">");
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(rewriter.Feed("<a href=\"https:/", scratch, found), "<a href=\"");
    EXPECT_EQ(rewriter.Finish(), "https:/");
}

TEST(HtmlLinkRewriter, HoldsNoMoreThanTheLongestUrlStart) {
    // A value that looks like an endless host: what is held stays bounded.
    const std::string html = "<a href=\"https://" + std::string(2000, 'a') + "/\">";
    HtmlLinkRewriter rewriter;
    std::string scratch;
    std::vector<HttpOrigin> found;
    std::size_t out = 0;
    for (std::size_t at = 0; at < html.size(); ++at) {
        out += rewriter.Feed(std::string_view(html).substr(at, 1), scratch, found).size();
        ASSERT_LE(at + 1 - out, 8u + 255 + 6) << at;
    }
    EXPECT_EQ(out + rewriter.Finish().size(), html.size());
    EXPECT_TRUE(found.empty());
}

}  // namespace
