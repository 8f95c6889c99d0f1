// szAllowedClients as Ruv reads it, and the destinations a client from
// elsewhere may not reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/address.h"
#include "ruv/engine/access.h"
#include "ruv/engine/service_settings.h"

namespace {

// Dereferences the parse result without checking it, so every text passed in must be a valid
// address literal.
platform::IpAddress Ip(const char* text) { return *platform::ParseIpAddress(text); }

// Clears the recorded problems first because they outlive a single parse, then checks that a
// well-formed list adds none. Each peer is then tested against the same parsed list.
TEST(AllowedClients, LetInLoopbackAndExactlyTheListedBlocks) {
    ClearSettingProblems();
    // The blanks around the commas, the brackets and the mix of bare addresses and blocks are
    // deliberate: none of them may cost an entry or cause a report.
    const auto allowed = ParseAllowedClients(" 192.168.1.0/24,fd00::/8 , 10.0.0.7,[fe80::1], 172.16.0.0/12");
    EXPECT_TRUE(SettingProblems().empty());
    struct Case {
        const char* peer;
        bool in;
    };
    const Case cases[] = {
        {"127.0.0.1", true},      {"127.9.9.9", true},     {"::1", true},          {"192.168.1.0", true},
        {"192.168.1.255", true},  {"192.168.2.1", false},  {"192.168.0.255", false}, {"10.0.0.7", true},
        {"10.0.0.8", false},      {"fd12::5", true},       {"fe00::5", false},     {"fe80::1", true},
        {"fe80::2", false},       {"172.31.255.255", true}, {"172.32.0.0", false},  {"::ffff:10.0.0.7", true},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientAllowed(Ip(c.peer), allowed), c.in) << c.peer;
    EXPECT_FALSE(ClientAllowed(Ip("10.0.0.7"), ParseAllowedClients(""))) << "empty: loopback only";
    EXPECT_TRUE(ClientAllowed(Ip("8.8.8.8"), ParseAllowedClients("0.0.0.0/0"))) << "a block of everyone, if asked";
    EXPECT_FALSE(ClientAllowed(Ip("fd00::1"), ParseAllowedClients("0.0.0.0/0"))) << "an IPv4 block holds no IPv6";
}

// Blocks whose prefix ends inside a byte: the bits of that byte count one
// by one, on both sides of the block, in IPv4 and IPv6.
TEST(AllowedClients, APrefixThatEndsInsideAByteCountsItsBits) {
    struct Case {
        const char* block;
        std::vector<const char*> in, out;
    };
    const Case cases[] = {
        {"192.168.1.32/27", {"192.168.1.32", "192.168.1.63", "::ffff:192.168.1.40"}, {"192.168.1.31", "192.168.1.64"}},
        {"10.8.0.0/13", {"10.8.0.0", "10.15.255.255"}, {"10.7.255.255", "10.16.0.0"}},
        {"10.0.0.6/31", {"10.0.0.6", "10.0.0.7"}, {"10.0.0.5", "10.0.0.8"}},
        {"128.0.0.0/1", {"128.0.0.0", "255.255.255.255"}, {"126.255.255.255", "1.2.3.4"}},
        {"0.0.0.0/1", {"1.2.3.4", "126.255.255.255"}, {"128.0.0.0", "200.1.1.1"}},
        {"2001:db8:0:8::/61", {"2001:db8:0:8::", "2001:db8:0:f:ffff:ffff:ffff:ffff"},
         {"2001:db8:0:7:ffff:ffff:ffff:ffff", "2001:db8:0:10::"}},
        {"fc00::/7", {"fc00::1", "fdff:ffff::1"}, {"fbff:ffff::1", "fe00::1"}},
        {"2001:db8::4/127", {"2001:db8::4", "2001:db8::5"}, {"2001:db8::3", "2001:db8::6"}},
        {"::/1", {"2001:db8::1", "7fff:ffff::1"}, {"8000::1", "fd00::1"}},
        {"::/0", {"2001:db8::1", "fd00::1"}, {"10.0.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        ClearSettingProblems();
        const auto allowed = ParseAllowedClients(c.block);
        // Without this, an entry that was dropped would still pass all the refusals below.
        ASSERT_EQ(allowed.size(), 1u);
        for (const char* peer : c.in) EXPECT_TRUE(ClientAllowed(Ip(peer), allowed)) << peer;
        for (const char* peer : c.out) EXPECT_FALSE(ClientAllowed(Ip(peer), allowed)) << peer;
    }
    EXPECT_TRUE(SettingProblems().empty());
}

// An entry that does not parse is reported once and allows nothing; the
// entries around it still count.
TEST(AllowedClients, BadEntriesAreReportedOnceAndAllowNothing) {
    ClearSettingProblems();
    const char* bad[] = {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0.0/-1",
                         "10.1", "host.example", "10.0.0.0/24/8", "*", "0x0a.0.0.1"};
    std::string text = "10.9.9.9";
    for (const char* b : bad) text += std::string(",") + b;
    // The second pass parses the same text again, so the count checked afterwards proves that a
    // repeated entry adds no second report.
    for (int twice = 0; twice < 2; ++twice) {
        const auto allowed = ParseAllowedClients(text);
        ASSERT_EQ(allowed.size(), 1u);
        EXPECT_TRUE(ClientAllowed(Ip("10.9.9.9"), allowed));
        for (const char* peer : {"10.0.0.1", "10.1.0.1", "0.0.0.10", "10.0.0.0", "fd00::1"})
            EXPECT_FALSE(ClientAllowed(Ip(peer), allowed)) << peer;
    }
    const std::vector<std::string> problems = SettingProblems();
    // Must stop the test on a mismatch, as the loop below indexes problems by position; reports
    // are expected in list order.
    ASSERT_EQ(problems.size(), std::size(bad));
    for (std::size_t i = 0; i < std::size(bad); ++i)
        EXPECT_EQ(problems[i], "szAllowedClients: \"" + std::string(bad[i]) +
                                   "\" is not an address or CIDR block; it is ignored");
}

// A list written with semicolons or blanks is one entry that is no address:
// its report shows the list as it should be written.
TEST(CommaHint, ShowsAListSeparatedOtherwiseWithCommas) {
    // A run such as " ; " counts as one separator, and blocks may stand among the addresses. A
    // single address with a trailing semicolon gets no hint.
    const struct {
        const char* entry;
        const char* hint;
    } cases[] = {
        {"127.0.0.1;::1", " (separate addresses with commas: \"127.0.0.1, ::1\")"},
        {"10.0.0.1 ; 10.0.0.2\t10.0.0.0/8", " (separate addresses with commas: \"10.0.0.1, 10.0.0.2, 10.0.0.0/8\")"},
        {"127.0.0.1;", ""},
        {"host.example", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommaHint(c.entry), c.hint) << c.entry;
    ClearSettingProblems();
    // Only the report matters here, so the parsed list is dropped.
    ParseAllowedClients("10.0.0.1;10.0.0.2");
    const std::vector<std::string> problems = SettingProblems();
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.back(), "szAllowedClients: \"10.0.0.1;10.0.0.2\" is not an address or CIDR block; it is "
                               "ignored (separate addresses with commas: \"10.0.0.1, 10.0.0.2\")");
}

TEST(HostDestination, LoopbackLinkLocalAndOwnAddressesAreHost) {
    for (const char* a : {"127.0.0.1", "127.255.0.9", "::1", "0.0.0.0", "0.1.2.3", "::", "169.254.0.1",
                          "169.254.255.255", "fe80::1", "febf::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(IsHostDestination(Ip(a))) << a;
    // Mostly the nearest neighbours outside those ranges, such as 169.253 and 169.255 around
    // 169.254. The check assumes that the machine running the test has none of these addresses
    // itself.
    for (const char* a : {"128.0.0.1", "1.2.3.4", "169.253.0.1", "169.255.0.1", "::2", "fec0::1", "fd00::1"})
        EXPECT_FALSE(IsHostDestination(Ip(a))) << a;
    // These addresses depend on the machine running the test, so they are read at run time.
    for (const platform::IpAddress& own : platform::HostAddresses())
        EXPECT_TRUE(IsHostDestination(own)) << platform::FormatIpAddress(own);
}

}  // namespace
