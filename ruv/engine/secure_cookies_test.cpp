#include "ruv/engine/secure_cookies.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/paths.h"
#include "testsupport/support.h"

namespace {

// Text built by appending: "literal" + std::string trips a false -Wrestrict
// of g++ 12.
std::string Cat(std::string_view a, std::string_view b, std::string_view c = "") {
    std::string out(a);
    out.append(b).append(c);
    return out;
}

TEST(SecureCookies, RemembersUnderTheAnsweringHostsDomain) {
    struct Case {
        const char* line;
        const char* host;
        const char* expected;      // the line that goes on; null: unchanged
        const char* rememberedAt;  // where the name is then known; null: nowhere
    };
    const Case cases[] = {
        {"Set-Cookie: id=7; Secure; Path=/\r\n", "WWW.Site.Example", "Set-Cookie: id=7; Path=/\r\n",
         "www.site.example"},
        {"set-cookie: id=7; Domain=.Site.Example; secure\r\n", "www.site.example",
         "set-cookie: id=7; Domain=.Site.Example\r\n", "site.example"},
        {"Set-Cookie: id=7; Domain=site.example; Secure\r\n", "site.example",
         "Set-Cookie: id=7; Domain=site.example\r\n", "site.example"},
        // A Domain that does not match: the cookie is the host's (the
        // browser would refuse it anyway).
        {"Set-Cookie: id=7; Domain=other.example; Secure\r\n", "www.site.example",
         "Set-Cookie: id=7; Domain=other.example\r\n", "www.site.example"},
        {"Set-Cookie: id=7; Domain=ite.example; Secure\r\n", "site.example", "Set-Cookie: id=7; Domain=ite.example\r\n",
         "site.example"},
        {"Set-Cookie: id=7; Domain=0.1; Secure\r\n", "127.0.0.1", "Set-Cookie: id=7; Domain=0.1\r\n", "127.0.0.1"},
        {"Set-Cookie: id=7; Path=/\r\n", "site.example", nullptr, nullptr},
        {"Set-Cookie: nameless; Secure\r\n", "site.example", nullptr, nullptr},
        {"Set-Cookie: b\xC3\xA4" "d=1; Secure\r\n", "site.example", nullptr, nullptr},
        {"X-Set-Cookie: id=7; Secure\r\n", "site.example", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SecureCookies cookies;
        std::optional<std::string> out = cookies.ReviseSetCookie(c.line, c.host);
        if (c.expected == nullptr) {
            EXPECT_FALSE(out) << c.line;
            EXPECT_EQ(cookies.size(), 0u) << c.line;
            continue;
        }
        ASSERT_TRUE(out) << c.line;
        EXPECT_EQ(*out, c.expected);
        EXPECT_EQ(cookies.size(), 1u);
        EXPECT_TRUE(cookies.Knows(c.rememberedAt, "id")) << c.line;
        EXPECT_TRUE(cookies.Knows(Cat("sub.", c.rememberedAt), "id") || c.host[0] == '1') << c.line;
        EXPECT_FALSE(cookies.Knows(c.rememberedAt, "ID")) << c.line;
    }
}

TEST(SecureCookies, StripsRememberedPairsForHostAndSubdomains) {
    SecureCookies cookies;
    ASSERT_TRUE(cookies.Remember("site.example", "sid"));
    ASSERT_TRUE(cookies.Remember("www.site.example", "tok"));
    ASSERT_TRUE(cookies.Remember("10.0.0.1", "ip"));
    struct Case {
        const char* line;
        const char* host;
        const char* expected;  // null: none (the line stays)
    };
    const Case cases[] = {
        {"Cookie: sid=1; theme=dark\r\n", "site.example", "Cookie: theme=dark\r\n"},
        {"cookie:theme=dark;sid=1;tok=2\n", "WWW.site.example", "Cookie: theme=dark\n"},
        {"COOKIE: sid=1\r\n", "a.b.site.example", ""},
        {"Cookie: sid=1; tok=2\r\n", "www.site.example", ""},
        {"Cookie: tok=2; sid=1\r\n", "site.example", "Cookie: tok=2\r\n"},  // tok is www's alone
        {"Cookie: sid=1\r\n", "othersite.example", nullptr},
        {"Cookie: sid=1\r\n", "site.example.evil", nullptr},
        {"Cookie: SID=1; sidx=2; x=sid\r\n", "site.example", nullptr},
        {"Cookie: ip=1\r\n", "10.0.0.1", ""},
        {"Cookie: ip=1\r\n", "0.0.1", nullptr},
        {"Cookie: ip=1\r\n", "x.10.0.0.1", nullptr},
        {"Cookie2: sid=1\r\n", "site.example", nullptr},
        {"Set-Cookie: sid=1\r\n", "site.example", nullptr},
        {"Cookie: theme=dark\r\n", "site.example", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> out = cookies.Strip(c.line, c.host);
        if (c.expected == nullptr) {
            EXPECT_FALSE(out) << c.line << " for " << c.host;
        } else {
            ASSERT_TRUE(out) << c.line << " for " << c.host;
            EXPECT_EQ(*out, c.expected) << c.line << " for " << c.host;
        }
    }
}

TEST(SecureCookies, AFullStoreKeepsSecureAndForgetsNothing) {
    SecureCookies cookies;
    for (std::size_t i = 0; i < SecureCookies::kNamesPerDomain; ++i)
        ASSERT_TRUE(cookies.Remember("site.example", Cat("n", std::to_string(i))));
    const std::string line = "Set-Cookie: late=1; Secure\r\n";
    EXPECT_FALSE(cookies.ReviseSetCookie(line, "site.example"));
    EXPECT_TRUE(cookies.Knows("site.example", "n0"));
    EXPECT_TRUE(cookies.ReviseSetCookie("Set-Cookie: n5=1; Secure\r\n", "site.example"));  // known: room enough

    for (std::size_t i = 1; i < SecureCookies::kDomains; ++i)
        ASSERT_TRUE(cookies.Remember(Cat("d", std::to_string(i), ".example"), "x"));
    EXPECT_FALSE(cookies.Remember("late.example", "x"));
    EXPECT_FALSE(cookies.ReviseSetCookie("Set-Cookie: x=1; Secure\r\n", "late.example"));
    EXPECT_TRUE(cookies.Knows("d1.example", "x"));
    EXPECT_FALSE(cookies.Remember("site.example", std::string(SecureCookies::kLongestName + 1, 'a')));
}

TEST(SecureCookies, SurvivesARestartInAFileOnlyItsOwnerReads) {
    testsupport::TempDir dir;
    const std::string path = Cat(dir.path(), "/state/ruv/secure-cookies");
    {
        SecureCookies cookies;
        cookies.UseFile(path);
        EXPECT_TRUE(cookies.ReviseSetCookie("Set-Cookie: sid=1; Secure; Domain=site.example\r\n", "www.site.example"));
    }
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::ReadFile(path), "site.example sid\n");

    testsupport::WriteFile(path, Cat(testsupport::ReadFile(path), "bad host x\nnoname\nok.example a=b\n"));
    SecureCookies restarted;
    restarted.UseFile(path);
    EXPECT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted.Strip("Cookie: sid=1\r\n", "www.site.example"), "");

    // A file that cannot be written: Secure stays, since a restart would
    // not know the name.
    SecureCookies unwritable;
    unwritable.UseFile(dir.path());
    EXPECT_FALSE(unwritable.ReviseSetCookie("Set-Cookie: sid=1; Secure\r\n", "site.example"));
}

}  // namespace
