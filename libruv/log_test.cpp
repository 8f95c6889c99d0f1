// The debug log. Each test runs in a process of its own (CTest runs every
// case separately), so the library-wide log state starts fresh each time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "libruv.h"
#include "platform/paths.h"
#include "testsupport/support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

// TempHome gives each test a home directory of its own, so the log it writes is not the user's.
// The path is worked out again on each call and always names the file log.cpp creates.
class Log : public testing::Test {
protected:
    testsupport::TempHome home;
    std::string path() const { return platform::LogFilePath(); }
};

// The flag starts at 0, and WriteLogFile looks at it before it takes the mutex or creates
// anything, so both calls return 0 with no file behind them.
TEST_F(Log, OffWritesNothingAndCreatesNoFile) {
    EXPECT_EQ(0, WriteLogFile("abc", 3));
    EXPECT_EQ(0, WriteLogStr("*** Data ***\n"));
    EXPECT_FALSE(fs::exists(path()));
}

TEST_F(Log, OnReplacesAnOldLogAndAppendsInCallOrder) {
    fs::create_directories(fs::path(path()).parent_path());
    // The old log gets a wider mode as well as old text, so the checks below show that creation
    // replaces both.
    testsupport::WriteFile(path(), "an old run's log");
    ::chmod(path().c_str(), 0644);

    SetLogFlag(1);
    EXPECT_EQ(4, WriteLogFile("GET ", 4));
    EXPECT_EQ(13, WriteLogStr("*** HTML ***\n"));
    // The length decides, not the terminator: two of the literal's bytes are written and the NUL
    // and the z stay out.
    EXPECT_EQ(2, WriteLogFile("ok\0z", 2));
    EXPECT_EQ(std::string("GET *** HTML ***\nok"), ReadFile(path()));

    struct stat st{};
    ASSERT_EQ(0, ::stat(path().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << "the log holds cookies and form data";
}

TEST_F(Log, OffAndOnAgainKeepsTheSameFile) {
    SetLogFlag(1);
    WriteLogStr("one ");
    SetLogFlag(0);
    EXPECT_EQ(0, WriteLogStr("dropped "));
    SetLogFlag(1);
    WriteLogStr("two");
    // Switching the flag neither closes nor resets the file, so "two" lands directly behind "one "
    // in the descriptor already open.
    EXPECT_EQ("one two", ReadFile(path()));
}

TEST_F(Log, AnEmptyWriteCreatesTheFileAndReturnsZero) {
    SetLogFlag(1);
    // WriteLogFile opens the file before it looks at the length, so a write of nothing still
    // leaves an empty log.
    EXPECT_EQ(0, WriteLogFile("", 0));
    EXPECT_TRUE(fs::exists(path()));
    EXPECT_EQ("", ReadFile(path()));
}

TEST_F(Log, AnUncreatableLogFailsEachWriteAndIsTriedAgain) {
    // A plain file where the log's directory should be.
    std::string state = home.path() + "/.local/state";
    fs::create_directories(state);
    testsupport::WriteFile(state + "/ruv", "in the way");

    SetLogFlag(1);
    EXPECT_EQ(0, WriteLogStr("lost"));
    EXPECT_EQ(0, WriteLogStr("lost too"));
    // A failed creation leaves the descriptor invalid and nothing marked closed, so the next write
    // tries again and succeeds once the directory can be made.
    fs::remove(state + "/ruv");
    EXPECT_EQ(4, WriteLogStr("kept"));
    EXPECT_EQ("kept", ReadFile(path()));
}

TEST_F(Log, ConcurrentFirstWritersCreateTheFileOnce) {
    SetLogFlag(1);
    constexpr int kThreads = 16;
    constexpr int kWrites = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < kWrites; ++i) WriteLogFile("0123456789", 10);
        });
    for (auto& w : writers) w.join();
    // A second creation would have truncated what the others wrote.
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kWrites * 10), ReadFile(path()).size());
}

TEST_F(Log, WritesAfterCloseAreDroppedAndCreateNoNewLog) {
    SetLogFlag(1);
    WriteLogStr("before close");
    CloseLogFile();
    // With the old file gone, a log created by the late write could not go unnoticed.
    fs::remove(path());
    EXPECT_EQ(0, WriteLogStr("after close"));
    EXPECT_FALSE(fs::exists(path()));
}

// Address space for a piece of `size` zero bytes, without the memory: the
// pages are never touched unless the piece is written.
class UntouchedPiece {
public:
    explicit UntouchedPiece(std::size_t size)
        : size_(size), bytes_(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    ~UntouchedPiece() {
        if (bytes_ != MAP_FAILED) ::munmap(bytes_, size_);
    }
    UntouchedPiece(const UntouchedPiece&) = delete;
    UntouchedPiece& operator=(const UntouchedPiece&) = delete;
    bool valid() const { return bytes_ != MAP_FAILED; }
    const char* bytes() const { return static_cast<const char*>(bytes_); }

private:
    std::size_t size_;
    void* bytes_;
};

TEST_F(Log, APieceThatWouldPass256MiBLeavesOnlyTheStopLine) {
    // The library's own bound: 256 MiB, the stop line included. The edges of
    // the bound are in log_bound_test.cpp, on a small one.
    const std::string stop = "*** Log stopped at 256 MiB ***\n";
    UntouchedPiece piece(268435456 - stop.size() + 1);
    ASSERT_TRUE(piece.valid());
    SetLogFlag(1);
    EXPECT_EQ(0, WriteLogFile(piece.bytes(), static_cast<int>(268435456 - stop.size() + 1)));
    EXPECT_EQ(0, WriteLogStr("after the stop"));
    EXPECT_EQ(stop, ReadFile(path()));
}

TEST_F(Log, SendHttpLogsTheBlockEvenWhenTheSendFails) {
    SetLogFlag(1);
    // SendHttp logs the block before its first attempt to send, so socket -1 fails the call but
    // all 16 bytes are in the log.
    EXPECT_EQ(0, SendHttp(-1, "GET / HTTP/1.0\r\n", 16));
    EXPECT_EQ("GET / HTTP/1.0\r\n", ReadFile(path()));
}

TEST_F(Log, SentBytesReachTheLogBeforeTheSocket) {
    SetLogFlag(1);
    auto pair = testsupport::MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    SetRuvBuf(pair.server.get(), &buf, "header\r\n", 8);
    WriteLogStr("*** Data ***\n");
    PushRuvBuf(pair.server.get(), &buf);
    // The buffered header is logged only when it is sent, after the marker.
    EXPECT_EQ("*** Data ***\nheader\r\n", ReadFile(path()));
    EXPECT_EQ("header\r\n", testsupport::ReadExactly(pair.client.get(), 8));
}

}  // namespace
