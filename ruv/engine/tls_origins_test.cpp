#include "ruv/engine/tls_origins.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "platform/paths.h"
#include "testsupport/support.h"

namespace {

// Fills the struct directly, past MakeHttpOrigin, so upper case and bad hosts reach Remember and
// Knows, which must do the checking themselves.
HttpOrigin Origin(const std::string& host, std::uint16_t port = 80) { return {host, port}; }

// "h<n>.example", built up in steps: "literal" + std::string trips a false
// -Wrestrict of g++ 12.
HttpOrigin Numbered(int n) {
    std::string host = "h";
    host += std::to_string(n);
    host += ".example";
    return Origin(host);
}

TEST(TlsOrigins, ForgetsTheLeastRecentlyUsedFirst) {
    EXPECT_EQ(TlsOrigins::kRoom, 4096u);
    TlsOrigins origins(3);
    origins.Remember(Origin("a"));
    origins.Remember(Origin("b"));
    origins.Remember(Origin("c"));
    EXPECT_TRUE(origins.Knows(Origin("a")));  // now the most recent
    // The order was b, c, a, oldest first, so b makes room for d. The failed lookup of b below
    // moves nothing.
    origins.Remember(Origin("d"));
    EXPECT_EQ(origins.size(), 3u);
    EXPECT_FALSE(origins.Knows(Origin("b")));
    // Turns c, a, d into a, d, c, so e then drops a and not c.
    origins.Remember(Origin("c"));  // known already: moves up, takes no room
    origins.Remember(Origin("e"));
    EXPECT_FALSE(origins.Knows(Origin("a")));
    EXPECT_TRUE(origins.Knows(Origin("c")));
    EXPECT_TRUE(origins.Knows(Origin("d")));
    EXPECT_TRUE(origins.Knows(Origin("e")));
    EXPECT_EQ(origins.size(), 3u);
}

TEST(TlsOrigins, TellsOriginsApartByHostAndPortNoBadHost) {
    TlsOrigins origins;
    origins.Remember(Origin("Example.COM"));
    origins.Remember(Origin("x\ny 80"));
    origins.Remember(Origin("a b"));
    EXPECT_TRUE(origins.Knows(Origin("example.com")));
    EXPECT_FALSE(origins.Knows(Origin("example.com", 8443)));
    EXPECT_FALSE(origins.Knows(Origin("x\ny 80")));
    EXPECT_EQ(origins.size(), 1u);
}

// A wall clock the test moves.
struct FakeClock {
    std::int64_t now = 1'700'000'000;
    TlsOrigins::Clock clock() {
        return [this] { return now; };
    }
};

TEST(TlsOriginsHsts, ReadsThePolicyAsRfc6797WritesIt) {
    struct Case {
        const char* value;
        bool learnt;
        bool subdomains;
    };
    const Case cases[] = {
        {"max-age=31536000", true, false},
        {"max-age=31536000; includeSubDomains", true, true},
        {"Max-Age=\"600\" ;INCLUDESUBDOMAINS", true, true},
        {" includeSubDomains ; max-age = 600 ; preload", true, true},
        {"max-age=600; unknown=\"a;b\"; x", true, false},
        {"max-age=600;;", true, false},
        {"", false, false},
        {"includeSubDomains", false, false},
        {"max-age", false, false},
        {"max-age=", false, false},
        {"max-age=-1", false, false},
        {"max-age=1.5", false, false},
        {"max-age=abc", false, false},
        {"max-age=\"600", false, false},
        {"max-age=600; max-age=700", false, false},
        {"max-age=600; includeSubDomains; includesubdomains", false, false},
        {"max-age=600; includeSubDomains=1", false, false},
        {"max-age=6 00", false, false},
        {"max-age=600, includeSubDomains", false, false},
    };
    for (const Case& c : cases) {
        FakeClock time;
        TlsOrigins origins(TlsOrigins::kRoom, time.clock());
        origins.LearnHsts("Site.Example", c.value);
        EXPECT_EQ(origins.Knows(Origin("site.example")), c.learnt) << c.value;
        EXPECT_EQ(origins.Knows(Origin("www.site.example", 8080)), c.subdomains) << c.value;
    }
}

TEST(TlsOriginsHsts, CoversEveryPortAndIncludeSubDomains) {
    FakeClock time;
    TlsOrigins origins(TlsOrigins::kRoom, time.clock());
    origins.LearnHsts("a.example", "max-age=600");
    origins.LearnHsts("b.example", "max-age=600; includeSubDomains");
    EXPECT_TRUE(origins.Knows(Origin("a.example")));
    EXPECT_TRUE(origins.Knows(Origin("a.example", 8080)));
    EXPECT_FALSE(origins.Knows(Origin("www.a.example")));
    EXPECT_TRUE(origins.Knows(Origin("x.y.b.example", 81)));
    EXPECT_FALSE(origins.Knows(Origin("xb.example")));
    EXPECT_FALSE(origins.Knows(Origin("example")));
    EXPECT_EQ(origins.size(), 0u);  // none of it is in the evictable memory
}

TEST(TlsOriginsHsts, IgnoresAddressesExpiresForgetsOnMaxAge0) {
    FakeClock time;
    TlsOrigins origins(TlsOrigins::kRoom, time.clock());
    for (const char* host : {"127.0.0.1", "[::1]", "10.1", "2130706433", "0x7f.1", "a.0x7F", "1.2.3.4."})
        origins.LearnHsts(host, "max-age=600");
    EXPECT_EQ(origins.HstsSize(), 0u);
    EXPECT_TRUE(IsAddressLiteral("1.2.3.4"));
    EXPECT_FALSE(IsAddressLiteral("1.2.3.example"));
    EXPECT_FALSE(IsAddressLiteral("0xample"));

    origins.LearnHsts("site.example", "max-age=600");
    time.now += 599;
    EXPECT_TRUE(origins.Knows(Origin("site.example")));
    time.now += 1;
    EXPECT_FALSE(origins.Knows(Origin("site.example")));
    EXPECT_EQ(origins.HstsSize(), 0u);  // an expired entry goes when met

    origins.LearnHsts("site.example", "max-age=600");
    origins.LearnHsts("site.example", "max-age=0; includeSubDomains");
    EXPECT_FALSE(origins.Knows(Origin("site.example")));
    // Capped at a year, whatever the site asks.
    origins.LearnHsts("site.example", "max-age=99999999999999999999999");
    time.now += TlsOrigins::kMaxHstsAge;
    EXPECT_FALSE(origins.Knows(Origin("site.example")));
}

TEST(TlsOriginsHsts, OriginsEvictNoHstsAFullSetLearnsNone) {
    FakeClock time;
    TlsOrigins origins(2, time.clock());
    origins.LearnHsts("kept.example", "max-age=600");
    for (int i = 0; i < 10; ++i) origins.Remember(Origin(Numbered(i).host, 8080));
    EXPECT_TRUE(origins.Knows(Origin("kept.example")));
    for (std::size_t i = 1; i < TlsOrigins::kHstsRoom; ++i)
        origins.LearnHsts(Numbered(static_cast<int>(i)).host, i == 1 ? "max-age=10" : "max-age=600");
    EXPECT_EQ(origins.HstsSize(), TlsOrigins::kHstsRoom);
    origins.LearnHsts("late.example", "max-age=600");
    EXPECT_FALSE(origins.Knows(Origin("late.example")));
    EXPECT_TRUE(origins.Knows(Origin("kept.example")));
    time.now += 10;  // h1's entry expires: room for one more
    origins.LearnHsts("late.example", "max-age=600");
    EXPECT_TRUE(origins.Knows(Origin("late.example")));
}

TEST(TlsOriginsHsts, ForgetDropsAHostAndTheParentsCoveringIt) {
    TlsOrigins origins;
    origins.Remember(Origin("www.site.example"));
    origins.Remember(Origin("www.site.example", 8443));
    origins.Remember(Origin("other.example"));
    origins.LearnHsts("www.site.example", "max-age=600");
    origins.LearnHsts("site.example", "max-age=600; includeSubDomains");
    origins.LearnHsts("example", "max-age=600");  // covers no subdomain
    EXPECT_TRUE(origins.Forget("WWW.site.example"));
    EXPECT_FALSE(origins.Knows(Origin("www.site.example")));
    EXPECT_FALSE(origins.Knows(Origin("www.site.example", 8443)));
    EXPECT_FALSE(origins.Knows(Origin("site.example")));
    EXPECT_TRUE(origins.Knows(Origin("other.example")));
    EXPECT_TRUE(origins.Knows(Origin("example")));
    EXPECT_FALSE(origins.Forget("www.site.example"));
    EXPECT_FALSE(origins.Forget("bad host"));
}

class TlsOriginsFile : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
    // Needs dir_ declared above it, as its initializer reads it. UseFile creates the directories
    // in between.
    std::string path_ = dir_.path() + "/state/ruv/tls-origins";
};

TEST_F(TlsOriginsFile, ARestartKnowsWhatWasRemembered) {
    {
        TlsOrigins origins;
        origins.UseFile(path_);
        origins.Remember(Origin("a.example"));
        origins.Remember(Origin("[::1]", 8443));
        EXPECT_TRUE(origins.Flush());
    }
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::ReadFile(path_), "a.example 80\n[::1] 8443\n");

    TlsOrigins restarted;
    restarted.UseFile(path_);
    EXPECT_TRUE(restarted.Knows(Origin("a.example")));
    EXPECT_TRUE(restarted.Knows(Origin("[::1]", 8443)));
    EXPECT_EQ(restarted.size(), 2u);
}

TEST_F(TlsOriginsFile, SkipsLinesThatAreNoOrigin) {
    ASSERT_TRUE(platform::MakeDirs(dir_.path() + "/state/ruv"));
    // Only the first and the last two lines load. The port is all that follows the first space and
    // must be bare digits from 1 to 65535 with no leading zero, so "080", "80\r" and " 80" all
    // fail. The last line counts without a newline, and its host is lower-cased.
    testsupport::WriteFile(path_,
                           "good.example 443\n"
                           "bad host 80\n"
                           "\n"
                           "noport\n"
                           "zero.example 0\n"
                           "lead.example 080\n"
                           "big.example 65536\n"
                           "crlf.example 80\r\n"
                           "two.example  80\n"
                           "[::1] 8443\n"
                           "Upper.Example 81");
    TlsOrigins origins;
    origins.UseFile(path_);
    EXPECT_EQ(origins.size(), 3u);
    EXPECT_TRUE(origins.Knows(Origin("good.example", 443)));
    EXPECT_TRUE(origins.Knows(Origin("[::1]", 8443)));
    EXPECT_TRUE(origins.Knows(Origin("upper.example", 81)));
}

TEST_F(TlsOriginsFile, KeepsHstsExpiryBesideOlderVersionsLines) {
    ASSERT_TRUE(platform::MakeDirs(dir_.path() + "/state/ruv"));
    FakeClock time;
    testsupport::WriteFile(path_,
                           "old.example 80\n"
                           "hsts gone.example 1700000000 0\n"
                           "hsts bad host 1800000000 0\n"
                           "hsts 127.0.0.1 1800000000 0\n"
                           "hsts odd.example 1800000000 2\n"
                           "hsts 80\n");  // an old line of the host "hsts"
    {
        TlsOrigins origins(TlsOrigins::kRoom, time.clock());
        origins.UseFile(path_);
        EXPECT_TRUE(origins.Knows(Origin("old.example")));
        EXPECT_TRUE(origins.Knows(Origin("hsts")));
        EXPECT_EQ(origins.HstsSize(), 0u);
        origins.LearnHsts("site.example", "max-age=600; includeSubDomains");
        EXPECT_TRUE(origins.Flush());
    }
    const std::string text = testsupport::ReadFile(path_);
    EXPECT_EQ(text, "hsts site.example 1700000600 1\nold.example 80\nhsts 80\n");
    struct stat st{};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TlsOrigins restarted(TlsOrigins::kRoom, time.clock());
    restarted.UseFile(path_);
    EXPECT_TRUE(restarted.Knows(Origin("www.site.example", 8080)));
    EXPECT_TRUE(restarted.Knows(Origin("old.example")));
    time.now += 600;
    EXPECT_FALSE(restarted.Knows(Origin("site.example")));

    // Forgetting is written at once.
    EXPECT_TRUE(restarted.Forget("old.example"));
    EXPECT_EQ(testsupport::ReadFile(path_), "hsts 80\n");
}

TEST_F(TlsOriginsFile, KeepsTheNewestRoomOfTheFileAndTheirOrder) {
    {
        TlsOrigins origins(5);
        origins.UseFile(path_);
        for (const char* host : {"a", "b", "c", "d", "e"}) origins.Remember(Origin(host));
        EXPECT_TRUE(origins.Knows(Origin("a")));  // a is the most recent now
        EXPECT_TRUE(origins.Flush());
    }
    // The file holds b, c, d, e, a, oldest first; loading it into a room of three drops b and c.
    TlsOrigins origins(3);
    origins.UseFile(path_);
    EXPECT_EQ(origins.size(), 3u);
    origins.Remember(Origin("f"));  // d goes: e and a are newer
    EXPECT_FALSE(origins.Knows(Origin("b")));
    EXPECT_FALSE(origins.Knows(Origin("d")));
    EXPECT_TRUE(origins.Knows(Origin("e")));
    EXPECT_TRUE(origins.Knows(Origin("a")));
    EXPECT_TRUE(origins.Knows(Origin("f")));
}

TEST_F(TlsOriginsFile, WritesAtMostOnceASecond) {
    TlsOrigins origins;
    origins.UseFile(path_);
    EXPECT_EQ(origins.size(), 0u);  // a missing file is an empty memory
    origins.Remember(Origin("a"));
    EXPECT_EQ(testsupport::ReadFile(path_), "a 80\n");
    // Falls within a second of the first write, so b only marks the memory as changed; Flush does
    // not wait for the gap.
    origins.Remember(Origin("b"));
    EXPECT_EQ(testsupport::ReadFile(path_), "a 80\n");
    EXPECT_TRUE(origins.Knows(Origin("a")));
    EXPECT_TRUE(origins.Flush());
    EXPECT_EQ(testsupport::ReadFile(path_), "b 80\na 80\n");

    // Once the gap is over, only the rule that a mere reordering is not written can keep the file
    // unchanged, and c can be written at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(origins.Knows(Origin("b")));  // order alone is written later
    EXPECT_EQ(testsupport::ReadFile(path_), "b 80\na 80\n");
    origins.Remember(Origin("c"));
    EXPECT_EQ(testsupport::ReadFile(path_), "a 80\nb 80\nc 80\n");
}

TEST_F(TlsOriginsFile, FlushSaysWhenTheFileCannotBeWritten) {
    TlsOrigins origins;
    // Remember's own write fails too, which marks the change as pending again, so Flush retries it
    // and reports the failure. The memory keeps the origin.
    origins.UseFile(dir_.path());  // a directory: nothing can be renamed over it
    origins.Remember(Origin("a"));
    EXPECT_FALSE(origins.Flush());
    EXPECT_TRUE(origins.Knows(Origin("a")));

    TlsOrigins memoryOnly;
    memoryOnly.Remember(Origin("a"));
    EXPECT_TRUE(memoryOnly.Flush());
}

TEST_F(TlsOriginsFile, ManyConnectionsAtOnce) {
    TlsOrigins origins(64);
    origins.UseFile(path_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&origins, t] {
            for (int i = 0; i < 400; ++i) {
                // 7 and 100 share no factor, so each thread goes through all 100 names, more than
                // the room of 64, and entries keep being dropped while others are looked up and
                // written.
                origins.Remember(Numbered((i * 7 + t) % 100));
                origins.Knows(Numbered(i % 100));
                if (i % 100 == 0) origins.Flush();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(origins.size(), 64u);
    EXPECT_TRUE(origins.Flush());
    TlsOrigins restarted(64);
    restarted.UseFile(path_);
    EXPECT_EQ(restarted.size(), 64u);
}

}  // namespace
