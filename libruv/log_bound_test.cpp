// The debug log's bound, on libruv's code built with a small bound of its own
// (ruv_output_testing). Each case runs in a process of its own, so the log
// state and the bound start fresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "libruv.h"
#include "log_bound.h"
#include "platform/paths.h"
#include "testsupport/support.h"

namespace {

using libruv::kLogStopLine;
using testsupport::ReadFile;

// Room for ten bytes of traffic before the stop line.
constexpr std::uint64_t kRoom = 10;

class LogBound : public testing::Test {
protected:
    testsupport::TempHome home;
    void SetUp() override {
        libruv::SetLogBoundForTesting(kLogStopLine.size() + kRoom);
        SetLogFlag(1);
    }
    std::string log() const { return ReadFile(platform::LogFilePath()); }
};

struct Write {
    std::string piece;
    int returned;
};
struct BoundCase {
    const char* name;
    std::vector<Write> writes;
    std::string logged;  // the traffic before the stop line; none when empty
    bool stopped;
};

TEST_F(LogBound, StopsWithTheLastLineAndTakesNothingMore) {
    const std::string stop(kLogStopLine);
    const std::vector<BoundCase> cases = {
        {"up to the room, no stop yet", {{"01234", 5}, {"56789", 5}}, "0123456789", false},
        {"an empty write at the bound stops nothing", {{"0123456789", 10}, {"", 0}}, "0123456789", false},
        {"exactly at the bound", {{"0123456789", 10}, {"x", 0}, {"y", 0}}, "0123456789", true},
        // The last piece would still fit, but the log has stopped.
        {"a crossing piece is not written in part", {{"0123456", 7}, {"789ab", 0}, {"z", 0}}, "0123456", true},
        {"a piece larger than the whole room", {{"0123456789a", 0}, {"b", 0}}, "", true},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(CreateLogFile(), 0);
        for (const Write& w : c.writes)
            EXPECT_EQ(w.returned, WriteLogFile(w.piece.data(), static_cast<int>(w.piece.size()))) << w.piece;
        std::string content = log();
        EXPECT_EQ(c.logged + (c.stopped ? stop : ""), content);
        EXPECT_LE(content.size(), kLogStopLine.size() + kRoom);
    }
}

TEST_F(LogBound, ANewLogAfterAStopStartsFreshWithTheWholeRoom) {
    WriteLogStr("0123456789x");
    ASSERT_EQ(std::string(kLogStopLine), log());
    EXPECT_GE(CreateLogFile(), 0);
    EXPECT_EQ("", log());
    EXPECT_EQ(10, WriteLogStr("0123456789"));
    EXPECT_EQ(0, WriteLogStr("x"));
    EXPECT_EQ("0123456789" + std::string(kLogStopLine), log());
}

TEST_F(LogBound, SendHttpStillSendsTheBlockTheLogNoLongerTakes) {
    SetSendPause(0);
    auto pair = testsupport::MakeTcpPair();
    EXPECT_EQ(1, SendHttp(pair.server.get(), "GET / HTTP/1.0\r\n", 16));
    EXPECT_EQ("GET / HTTP/1.0\r\n", testsupport::ReadExactly(pair.client.get(), 16));
    EXPECT_EQ(std::string(kLogStopLine), log());
}

TEST(LogBoundConcurrent, WritersKeepTheBoundAndWholePieces) {
    testsupport::TempHome home;
    constexpr std::uint64_t kBound = 4096;
    libruv::SetLogBoundForTesting(kBound);
    SetLogFlag(1);
    // Thread t writes pieces of t + 1 copies of its own letter, so a piece cut
    // short or a second writer inside one shows as a run of the wrong length.
    constexpr int kThreads = 16;
    std::vector<std::uint64_t> taken(kThreads, 0);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &taken] {
            std::string piece(static_cast<std::size_t>(t + 1), static_cast<char>('a' + t));
            for (int i = 0; i < 100; ++i) taken[t] += static_cast<std::uint64_t>(WriteLogStr(piece.c_str()));
        });
    for (auto& w : writers) w.join();

    std::string content = ReadFile(platform::LogFilePath());
    ASSERT_LE(content.size(), kBound);
    ASSERT_TRUE(content.ends_with(kLogStopLine));
    std::string traffic = content.substr(0, content.size() - kLogStopLine.size());
    EXPECT_EQ(std::string::npos, traffic.find('*')) << "one stop line only";
    // The stop came only when a piece no longer fitted.
    EXPECT_GT(traffic.size() + kThreads, kBound - kLogStopLine.size());
    std::uint64_t returned = 0;
    for (std::uint64_t n : taken) returned += n;
    EXPECT_EQ(returned, traffic.size()) << "every byte logged was reported, and no more";
    for (std::size_t i = 0; i < traffic.size();) {
        std::size_t end = traffic.find_first_not_of(traffic[i], i);
        if (end == std::string::npos) end = traffic.size();
        std::size_t pieceSize = static_cast<std::size_t>(traffic[i] - 'a' + 1);
        EXPECT_EQ(0u, (end - i) % pieceSize) << "a run of '" << traffic[i] << "' at " << i;
        i = end;
    }
}

}  // namespace
