/*
 * Checks the bounded memory of origins reached over TLS, first on its own and then with a file in
 * a temporary directory. Knows moves an origin it finds to the recent end, just as Remember does,
 * so the probes themselves change what is dropped next and their order matters. The file tests
 * call UseFile before remembering anything and Flush to force out what the write gap holds back. A
 * second object loading the same path plays the restarted program.
 */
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

TEST(TlsOrigins, TellsOriginsApartByHostAndPortAndTakesNoBadHost) {
    TlsOrigins origins;
    origins.Remember(Origin("Example.COM"));
    // A newline in a host would split its entry into two lines of the file.
    origins.Remember(Origin("x\ny 80"));
    origins.Remember(Origin("a b"));
    EXPECT_TRUE(origins.Knows(Origin("example.com")));
    EXPECT_FALSE(origins.Knows(Origin("example.com", 8443)));
    EXPECT_FALSE(origins.Knows(Origin("x\ny 80")));
    EXPECT_EQ(origins.size(), 1u);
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
