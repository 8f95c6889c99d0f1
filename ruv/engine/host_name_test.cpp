// NormalizeHost over a table of hosts as they come in URLs: names, their
// escaped and Unicode forms, literals, and what no host can be.
#include "ruv/engine/host_name.h"

#include <gtest/gtest.h>

#include <string>

#include "packs/unicode/unicode_convert.h"

namespace {

struct Case {
    const char* what;
    std::string host;
    std::optional<std::string> expected;
};

TEST(NormalizeHost, Table) {
    const std::string label63(63, 'a');
    const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const Case cases[] = {
        // ASCII names
        {"lower-cased", "EXAMPLE.com", "example.com"},
        {"underscore, hyphen and digits", "My_Host-1.Example", "my_host-1.example"},
        {"a trailing dot is kept", "example.com.", "example.com."},
        {"an A-label as it is", "XN--WGV71A119E.jp", "xn--wgv71a119e.jp"},
        {"a 63-byte label", label63 + ".com", label63 + ".com"},
        {"253 bytes", name253, name253},
        {"253 bytes and the dot", name253 + ".", name253 + "."},
        // Hosts that begin with a digit are the address parser's, as they came,
        // as long as they hold only a name's bytes.
        {"a lenient dotted form", "0X7f.1", "0X7f.1"},
        {"a name that begins with a digit", "3Server", "3Server"},
        {"a raw byte after a digit", "10.\xA1" "1.2.3", std::nullopt},
        {"an escape after a digit", "1%41", std::nullopt},
        {"a blank after a digit", "1 2", std::nullopt},
        // Unicode names
        {"UTF-8", "日本語.jp", "xn--wgv71a119e.jp"},
        {"percent-encoded UTF-8", "%E6%97%A5%E6%9C%AC%E8%AA%9E.jp", "xn--wgv71a119e.jp"},
        {"escapes in lower case", "%e6%97%a5%e6%9c%ac%e8%aa%9e.jp", "xn--wgv71a119e.jp"},
        {"capitals mapped", "BÜCHER.de", "xn--bcher-kva.de"},
        {"nontransitional: sharp s kept", "faß.de", "xn--fa-hia.de"},
        {"ideographic full stop", "日本語。jp", "xn--wgv71a119e.jp"},
        {"full-width letters map to ASCII", "ｅｘａｍｐｌｅ.com", "example.com"},
        {"Korean", "한국.kr", "xn--3e0b707e.kr"},
        {"an ASCII label with an underscore beside UTF-8", "My_Host.日本語.jp", "my_host.xn--wgv71a119e.jp"},
        {"a trailing dot with UTF-8", "日本語.jp.", "xn--wgv71a119e.jp."},
        {"escaped ASCII", "ex%61mple.com", "example.com"},
        // literals
        {"IPv6 in brackets, lower-cased", "[FD00::1]", "[fd00::1]"},
        {"IPv6 mapped IPv4", "[::ffff:1.2.3.4]", "[::ffff:1.2.3.4]"},
        {"a leading digit: as it came", "0x7F.1", "0x7F.1"},
        {"dotted quad", "192.168.1.5", "192.168.1.5"},
        // none
        {"empty", "", std::nullopt},
        {"a blank", "ex ample.com", std::nullopt},
        {"an escaped blank", "ex%20ample.com", std::nullopt},
        {"an empty label", "a..b", std::nullopt},
        {"a leading dot", ".example.com", std::nullopt},
        {"only a dot", ".", std::nullopt},
        {"two trailing dots", "example.com..", std::nullopt},
        {"a user part", "foo@bar", std::nullopt},
        {"a port", "example.com:80", std::nullopt},
        {"a path", "example.com/x", std::nullopt},
        {"a backslash", "example.com\\x", std::nullopt},
        {"a control byte", std::string("exa\x01mple.com"), std::nullopt},
        {"DEL", "exa\x7Fmple.com", std::nullopt},
        {"NUL after decoding", "exa%00mple.com", std::nullopt},
        {"a percent sign after decoding", "ex%2541.com", std::nullopt},
        {"a cut escape", "example.co%6", std::nullopt},
        {"a bad escape", "ex%zzample.com", std::nullopt},
        {"a 64-byte label", std::string(64, 'a') + ".com", std::nullopt},
        {"254 bytes", name253 + "b", std::nullopt},
        {"a character no label holds", "exa*mple.com", std::nullopt},
        {"ill-formed UTF-8", "\xE6\x97.jp", std::nullopt},
        {"an escaped surrogate", "%ED%A0%80.jp", std::nullopt},
        {"an overlong form", "\xC0\xAE.jp", std::nullopt},
        {"a symbol UTS #46 takes", "\xE2\x98\x83.net", "xn--n3h.net"},  // U+2603
        {"a character IDNA refuses", "\xEF\xBF\xBD.jp", std::nullopt},    // U+FFFD
        {"a character IDNA maps to a blank", "\xE6\x97\xA5\xE3\x80\x80.jp", std::nullopt},  // U+3000
        {"brackets without IPv6", "[example.com]", std::nullopt},
        {"a dotted quad in brackets", "[1.2.3.4]", std::nullopt},
        {"an open bracket", "[::1", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> got = NormalizeHost(c.host);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.what << ": " << *got;
        } else {
            EXPECT_EQ(got.value_or("(none)"), *c.expected) << c.what;
        }
    }
}

// The converters' hook takes what holds an A-label and nothing else.
TEST(NormalizeHost, LinkHookTakesOnlyALabelForms) {
    std::string out = "untouched";
    EXPECT_TRUE(LinkHostToAscii("日本語.jp", &out));
    EXPECT_EQ(out, "xn--wgv71a119e.jp");
    EXPECT_TRUE(LinkHostToAscii("www.日本語.jp", &out));
    EXPECT_EQ(out, "www.xn--wgv71a119e.jp");
    out = "untouched";
    EXPECT_FALSE(LinkHostToAscii("ｅｘａｍｐｌｅ.com", &out));
    EXPECT_FALSE(LinkHostToAscii("example.com", &out));
    EXPECT_FALSE(LinkHostToAscii("日本語.jp\xEF\xBF\xBD", &out));
    EXPECT_EQ(out, "untouched");
    InstallLinkHostNames();
    EXPECT_EQ(CurrentHostToAscii(), &LinkHostToAscii);
    SetHostToAscii(nullptr);
}

}  // namespace
