// SendHttp, SetRuvBuf and PushRuvBuf on real loopback sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>

#include "libruv.h"
#include "platform/socket.h"
#include "testsupport/support.h"

namespace {

using testsupport::MakeTcpPair;
using testsupport::ReadExactly;

std::string Bytes(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Bytes the peer has received so far, without waiting for more.
std::string Pending(int fd) { return testsupport::ReadAll(fd, 100); }

// One boundary case: a buffer holding fillBefore bytes is given count more. sendsFirst tells
// whether the old bytes go out before the new ones are stored, and fillAfter is what the buffer
// then holds.
struct Append {
    int fillBefore;
    int count;
    bool sendsFirst;
    int fillAfter;
};

class SetRuvBufBoundary : public testing::TestWithParam<Append> {};

TEST_P(SetRuvBufBoundary, SendsOnlyPast512) {
    const Append a = GetParam();
    auto pair = MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    std::string before = Bytes('a', a.fillBefore);
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, before.data(), a.fillBefore));
    ASSERT_EQ(a.fillBefore, buf.bufferFill);

    std::string piece = Bytes('b', a.count);
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, piece.data(), a.count));
    EXPECT_EQ(a.fillAfter, buf.bufferFill);
    EXPECT_EQ(a.sendsFirst ? before : std::string(), Pending(pair.client.get()));
}

// Named by the fill before and the piece: Fill/.../500_plus13.
INSTANTIATE_TEST_SUITE_P(Fill, SetRuvBufBoundary,
                         testing::Values(Append{500, 12, false, 512}, Append{500, 13, true, 13},
                                         Append{0, 515, false, 515}, Append{0, 516, false, 516},
                                         Append{512, 0, false, 512}),
                         [](const testing::TestParamInfo<Append>& p) {
                             return std::to_string(p.param.fillBefore) + "_plus" +
                                    std::to_string(p.param.count);
                         });

// A fill above 512 is allowed when it arrives as one piece. The next byte then finds 515 > 511 and
// pushes all 515 before it is stored.
TEST(SetRuvBuf, AFull515ByteBufferGoesOutBeforeTheNextPiece) {
    auto pair = MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    std::string big = Bytes('x', 515);
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, big.data(), 515));
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, "y", 1));
    EXPECT_EQ(1, buf.bufferFill);
    EXPECT_EQ(big, Pending(pair.client.get()));
}

TEST(SetRuvBuf, APieceLargerThanTheBufferFollowsInOrder) {
    auto pair = MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, "head", 4));
    std::string big = Bytes('z', 2000);
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, big.data(), 2000));
    EXPECT_EQ(0, buf.bufferFill);
    EXPECT_EQ("head" + big, ReadExactly(pair.client.get(), 2004));
}

TEST(SetRuvBuf, ANegativeCountAppendsNothing) {
    auto pair = MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    EXPECT_EQ(0, SetRuvBuf(pair.server.get(), &buf, "x", -1));
    EXPECT_EQ(0, buf.bufferFill);
}

// Having nothing to push counts as success, unlike SendHttp, which returns 0 for an empty block.
// SetRuvBuf relies on this when a large piece meets an empty buffer.
TEST(PushRuvBuf, AnEmptyBufferSendsNothingAndSucceeds) {
    auto pair = MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    EXPECT_EQ(1, PushRuvBuf(pair.server.get(), &buf));
    EXPECT_EQ("", Pending(pair.client.get()));
}

TEST(PushRuvBuf, AFailedPushKeepsTheBufferForTheNextTry) {
    auto pair = MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, "kept", 4));
    EXPECT_EQ(0, PushRuvBuf(-1, &buf));
    // The fill is set to 0 only after SendHttp has returned 1, so the failed push on socket -1
    // leaves the four bytes ready for the next call.
    EXPECT_EQ(4, buf.bufferFill);
    EXPECT_EQ(1, PushRuvBuf(pair.server.get(), &buf));
    EXPECT_EQ(0, buf.bufferFill);
    EXPECT_EQ("kept", Pending(pair.client.get()));
}

TEST(SendHttp, ASlowPeerStillGetsEveryByteInOrder) {
    auto pair = MakeTcpPair();
    int small = 4096;
    ::setsockopt(pair.server.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.client.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string block;
    for (int i = 0; i < 60000; ++i) block.push_back(static_cast<char>('a' + i % 26));

    std::string received;
    std::thread reader([&] { received = ReadExactly(pair.client.get(), block.size(), 10000); });
    int result = SendHttp(pair.server.get(), block.data(), static_cast<int>(block.size()));
    reader.join();
    EXPECT_EQ(1, result);
    EXPECT_EQ(block, received);
}

TEST(SendHttp, FailsOnceThePeerHasGone) {
    auto pair = MakeTcpPair();
    pair.client.reset();
    int result = 1;
    // The first send after the peer closed may still be taken by the kernel;
    // the reset it provokes fails the ones after it.
    for (int i = 0; i < 5 && result == 1; ++i) result = SendHttp(pair.server.get(), "data", 4);
    EXPECT_EQ(0, result);
}

// A browser's socket carries a send timeout: that long without the peer
// taking a byte fails the send, and the socket is shut down so that no later
// send waits again; a peer that keeps reading, however slowly, gets it all.
TEST(SendHttp, ASendTimeoutEndsOnlyASendThePeerTakesNothingOf) {
    const std::string block(1024 * 1024, 'b');
    int small = 4096;
    {
        auto pair = MakeTcpPair();
        ::setsockopt(pair.server.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(pair.client.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(platform::SetSendTimeout(pair.server.get(), std::chrono::seconds(1)));
        EXPECT_EQ(0, SendHttp(pair.server.get(), block.data(), static_cast<int>(block.size())));
        EXPECT_TRUE(platform::IsHungUp(pair.server.get()));
        EXPECT_EQ(0, SendHttp(pair.server.get(), "x", 1));
    }
    auto pair = MakeTcpPair();
    int room = 64 * 1024;
    ::setsockopt(pair.server.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(pair.client.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    ASSERT_TRUE(platform::SetSendTimeout(pair.server.get(), std::chrono::seconds(1)));
    // More than the buffers hold, read in about 3 s, each piece well within
    // the timeout.
    const std::string& slow = block;
    std::string received;
    std::thread reader([&] {
        while (received.size() < slow.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::string piece =
                ReadExactly(pair.client.get(), std::min<std::size_t>(64 * 1024, slow.size() - received.size()));
            if (piece.empty()) return;
            received += piece;
        }
    });
    SetSendPause(0);  // the reader's pace alone
    EXPECT_EQ(1, SendHttp(pair.server.get(), slow.data(), static_cast<int>(slow.size())));
    SetSendPause(50);
    reader.join();
    EXPECT_EQ(slow.size(), received.size());
}

TEST(SendHttp, RefusesAnEmptyBlock) {
    auto pair = MakeTcpPair();
    EXPECT_EQ(0, SendHttp(pair.server.get(), "x", 0));
}

// The browser is fed at most one block per 50 ms: every send call, also a
// failed one, is followed by its pause. Measured on the real socket, since
// libruv keeps its own copy of the platform layer.
TEST(SendHttp, Pauses50MsAfterEverySendWhateverItsResult) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    auto pair = MakeTcpPair();
    RuvBuf buf = testsupport::NewRuvBuf();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(1, SendHttp(pair.server.get(), "x", 1));
    ASSERT_EQ(1, SetRuvBuf(pair.server.get(), &buf, "y", 1));
    ASSERT_EQ(1, PushRuvBuf(pair.server.get(), &buf));
    EXPECT_GE(Clock::now() - start, milliseconds(4 * 50)) << "four sends";

    const Clock::time_point failing = Clock::now();
    EXPECT_EQ(0, SendHttp(-1, "x", 1));
    EXPECT_GE(Clock::now() - failing, milliseconds(50)) << "a failed send";
}

// The pause is the program's to set; a value outside 0..1000 puts back 50.
// Only lower bounds are measured: a sleep is never shorter than asked.
TEST(SetSendPause, SetsThePauseAfterEverySendWithinRange) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    auto pair = MakeTcpPair();
    auto threeSends = [&] {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(1, SendHttp(pair.server.get(), "x", 1));
        return Clock::now() - start;
    };
    SetSendPause(120);
    EXPECT_GE(threeSends(), milliseconds(3 * 120));
    for (int wrong : {-1, 1001}) {
        SetSendPause(0);
        SetSendPause(wrong);
        EXPECT_GE(threeSends(), milliseconds(3 * 50)) << wrong;
    }
    SetSendPause(50);
}

// Unpaced, a thread's gathering holds small sends back until a flush, a
// full block or its end; what others send, and every send paced, goes at once.
TEST(GatherHttp, HoldsSmallSendsUntilAFlushAFullBlockOrItsEnd) {
    auto pair = MakeTcpPair();
    auto other = MakeTcpPair();
    SetSendPause(0);
    ASSERT_EQ(1, GatherHttp(pair.server.get(), 1));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(1, SendHttp(pair.server.get(), "0123456789", 10));
    EXPECT_EQ(Pending(pair.client.get()), "");
    EXPECT_EQ(1, SendHttp(other.server.get(), "x", 1));
    EXPECT_EQ(Pending(other.client.get()), "x") << "another socket is not gathered";
    EXPECT_EQ(1, FlushHttp(pair.server.get()));
    EXPECT_EQ(Pending(pair.client.get()).size(), 1000u);

    // A block that would overflow the room sends what gathered first; a
    // block as large as the room goes on its own, in order.
    const std::string large = Bytes('L', 64 * 1024);
    ASSERT_EQ(1, SendHttp(pair.server.get(), "ab", 2));
    ASSERT_EQ(1, SendHttp(pair.server.get(), large.data(), static_cast<int>(large.size())));
    EXPECT_EQ(ReadExactly(pair.client.get(), 2 + large.size()), "ab" + large);
    ASSERT_EQ(1, SendHttp(pair.server.get(), "end", 3));
    EXPECT_EQ(1, GatherHttp(pair.server.get(), 0));
    EXPECT_EQ(Pending(pair.client.get()), "end");
    EXPECT_EQ(1, SendHttp(pair.server.get(), "now", 3));
    EXPECT_EQ(Pending(pair.client.get()), "now") << "gathering has ended";

    // Paced, nothing waits.
    SetSendPause(1);
    ASSERT_EQ(1, GatherHttp(pair.server.get(), 1));
    ASSERT_EQ(1, SendHttp(pair.server.get(), "p", 1));
    EXPECT_EQ(Pending(pair.client.get()), "p");
    EXPECT_EQ(1, GatherHttp(pair.server.get(), 0));
    SetSendPause(50);
}

TEST(GatherHttp, AFailedBlockFailsEveryLaterSend) {
    auto pair = MakeTcpPair();
    SetSendPause(0);
    ASSERT_EQ(1, GatherHttp(pair.server.get(), 1));
    ASSERT_EQ(1, SendHttp(pair.server.get(), "lost", 4));
    pair.client = platform::Socket();  // the browser is gone
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string block = Bytes('x', 60 * 1024);
    int failures = 0;
    for (int i = 0; i < 20; ++i) failures += SendHttp(pair.server.get(), block.data(), static_cast<int>(block.size())) == 0;
    EXPECT_GT(failures, 0);
    EXPECT_EQ(0, FlushHttp(pair.server.get()));
    EXPECT_EQ(0, SendHttp(pair.server.get(), "x", 1));
    EXPECT_EQ(0, GatherHttp(pair.server.get(), 0));
    SetSendPause(50);
}

// A thread's own pause stands in for the library-wide one on that thread
// alone, until it gives it back: unpaced there, its sends gather; paced
// elsewhere, another thread's go at once.
TEST(SetThreadSendPause, GivesOneThreadItsOwnPause) {
    auto pair = MakeTcpPair();
    auto other = MakeTcpPair();
    SetSendPause(1);
    SetThreadSendPause(0);
    ASSERT_EQ(1, GatherHttp(pair.server.get(), 1));
    ASSERT_EQ(1, SendHttp(pair.server.get(), "held", 4));
    EXPECT_EQ(Pending(pair.client.get()), "") << "unpaced on this thread";
    std::thread([&] {
        ASSERT_EQ(1, GatherHttp(other.server.get(), 1));
        ASSERT_EQ(1, SendHttp(other.server.get(), "x", 1));
        EXPECT_EQ(Pending(other.client.get()), "x") << "paced on another";
        GatherHttp(other.server.get(), 0);
    }).join();
    EXPECT_EQ(1, FlushHttp(pair.server.get()));
    EXPECT_EQ(Pending(pair.client.get()), "held");
    for (int back : {-1, 1001}) {
        SetThreadSendPause(0);
        SetThreadSendPause(back);
        ASSERT_EQ(1, SendHttp(pair.server.get(), "p", 1));
        EXPECT_EQ(Pending(pair.client.get()), "p") << "the library-wide pause again after " << back;
    }
    EXPECT_EQ(1, GatherHttp(pair.server.get(), 0));
    SetSendPause(50);
}

}  // namespace
