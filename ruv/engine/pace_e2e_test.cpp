// iSendPauseMs through the real ruv and a loopback origin: unpaced, a large
// raw answer reaches the browser in large reads; paced (the default), in the
// designed sends of at most 512 bytes.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/socket.h"
#include "testsupport/origin.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

const std::string kHeader = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";

std::string Body(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 31 % 251);
    return s;
}

// Everything ruv answers until it closes, and how it came: each receive
// takes what has arrived, so the count says how the bytes were sent.
struct Reads {
    std::string bytes;
    std::size_t count = 0;
    std::size_t largest = 0;
};

Reads Fetch(const testsupport::RunningRuv& ruv, std::uint16_t originPort) {
    platform::Socket browser(testsupport::ConnectLoopback(ruv.port()));
    EXPECT_TRUE(browser.valid());
    EXPECT_TRUE(testsupport::WriteAll(browser.get(),
                                      "GET http://127.0.0.1:" + std::to_string(originPort) + "/big HTTP/1.0\r\n\r\n"));
    Reads r;
    std::vector<char> room(1 << 20);
    for (;;) {
        pollfd p{browser.get(), POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(browser.get(), room.data(), room.size(), 0);
        if (n <= 0) break;
        const auto got = static_cast<std::size_t>(n);
        r.bytes.append(room.data(), got);
        ++r.count;
        r.largest = std::max(r.largest, got);
    }
    return r;
}

TEST(SendPause, UnpacedARawAnswerComesInLargeReadsPacedInTheDesignedPieces) {
    testsupport::TempHome home;
    testsupport::RunningRuv ruv;

    const std::string large = Body(4 << 20);
    testsupport::Origin fastOrigin(kHeader + large);
    ruv.Start("\"iSendPauseMs\"=dword:00000000\n");
    const Reads unpaced = Fetch(ruv, fastOrigin.port());
    ruv.Stop();
    EXPECT_TRUE(unpaced.bytes == kHeader + large) << unpaced.bytes.size() << " bytes";
    EXPECT_LT(unpaced.count, large.size() / 512 / 16) << "reads of 8 KB on average at least";
    EXPECT_GT(unpaced.largest, 512u);

    const std::string small = Body(2000);
    testsupport::Origin pacedOrigin(kHeader + small);
    ruv.Start();
    const Reads paced = Fetch(ruv, pacedOrigin.port());
    ruv.Stop();
    EXPECT_EQ(paced.bytes, kHeader + small);
    EXPECT_LE(paced.largest, 512u);
    EXPECT_GE(paced.count, small.size() / 512 + 1);
}

}  // namespace
