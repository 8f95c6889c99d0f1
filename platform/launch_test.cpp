// Starting programs: arguments arrive exactly as given, nothing waits for a
// launched program, and no child stays a zombie.
#include "platform/launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "testsupport/fake_program.h"

namespace {

using namespace std::chrono_literals;

// Whether `pid` still has an entry in the process table (a zombie has).
bool ProcessExists(int pid) {
    // A zombie keeps its /proc directory until its parent has waited for it, so this turns false
    // only after the reaping.
    struct stat st{};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0;
}

TEST(Launch, PassesEveryArgumentWholeWithoutAShell) {
    testsupport::FakeProgram fake("ruv-fake");
    // Each of these would be split, expanded, unquoted or dropped by a shell; the empty last one
    // must arrive as an argument too.
    const std::vector<std::string> args = {"plain", "with space", "semi;colon", "quote\"d", "$(touch /tmp/x)", "-e\"Office\" -m", ""};
    ASSERT_GT(platform::Launch("ruv-fake", args), 0);
    EXPECT_EQ(fake.NextArguments(), args);
}

TEST(Launch, MissingProgramIsAFailureAndNothingElse) {
    // The three cases fail in different places: the PATH search finds nothing, the empty name is
    // turned down before any spawn, and the full path does not exist.
    EXPECT_EQ(platform::Launch("ruv-no-such-program", {"x"}), -1);
    EXPECT_EQ(platform::Launch("", {}), -1);
    EXPECT_EQ(platform::Launch("/nonexistent/dir/prog", {}), -1);
}

TEST(Launch, ReturnsAtOnceAndReapsTheChild) {
    auto start = std::chrono::steady_clock::now();
    // A launcher that waited would need at least 300 ms and so miss the 250 ms bound below.
    int pid = platform::Launch("sleep", {"0.3"});
    ASSERT_GT(pid, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms) << "the launcher must not wait";
    // The background waiter takes the exit status, so the entry goes.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ProcessExists(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // The loop above also ends when its 5 seconds run out, so the entry is looked up once more.
    EXPECT_FALSE(ProcessExists(pid)) << "child " << pid << " left behind";
}

TEST(RunAndRead, CollectsOutputAndStatus) {
    // Status 3 differs from both success and the default of -1, so it can only come from the
    // program; a nonzero status still counts as having exited.
    testsupport::FakeProgram fake("ruv-lister", "one\ntwo\n", 3);
    platform::RunResult r = platform::RunAndRead("ruv-lister", {"-t"}, 5s);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "one\ntwo\n");
    EXPECT_EQ(fake.NextArguments(), std::vector<std::string>{"-t"});
}

TEST(RunAndRead, GivesUpOnASlowProgram) {
    auto start = std::chrono::steady_clock::now();
    // The program prints nothing and keeps its output open, so the read loop uses up the 200 ms;
    // then it is killed and reaped, and `exited` keeps its false.
    platform::RunResult r = platform::RunAndRead("sleep", {"30"}, 200ms);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.exited);
    // Far below the 30 seconds of the program, yet wide enough for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RunAndRead, MissingProgramDidNotStart) {
    platform::RunResult r = platform::RunAndRead("ruv-no-such-program", {}, 1s);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.exited);
}

}  // namespace
