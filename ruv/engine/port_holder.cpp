/*
 * Finds out whether a busy port belongs to another Ruv by visiting it as a client would. The
 * address is turned into one that can be connected to, a plain request for "/" is sent, and the
 * answer is collected until it shows a mark of Ruv's pages or until time, data or size runs out. A
 * failure on the way counts as another program, so the caller gets an answer in each case.
 */
#include "ruv/engine/port_holder.h"

#include <chrono>
#include <string>
#include <string_view>

#include "platform/connect.h"
#include "platform/socket.h"

namespace {
using Clock = std::chrono::steady_clock;

// One budget for sending and receiving together, counted from the moment the connection stands.
constexpr std::chrono::milliseconds kPatience{2000};
// The status page's title comes within its first few hundred bytes.
constexpr std::size_t kEnough = 4096;
constexpr std::string_view kAsk = "GET / HTTP/1.0\r\n\r\n";
constexpr std::string_view kRuvTitle = "<TITLE>Ruv Ver.";
constexpr std::string_view kRuvPageEnd = "<HR>Ruv</BODY></HTML>";

// A default IpAddress is the IPv4 unspecified one and becomes IPv4 loopback (0x7F000001); with v6
// set it is the IPv6 one and becomes loopback by setting its last byte to 1. Other addresses pass
// unchanged.
platform::IpAddress Reachable(const platform::IpAddress& address) {
    if (address == platform::IpAddress{}) return platform::IpAddress::V4(0x7F000001);
    platform::IpAddress any6;
    any6.v6 = true;
    if (address != any6) return address;
    platform::IpAddress loopback6 = any6;
    loopback6.bytes[15] = 1;
    return loopback6;
}

bool NeverStop() { return false; }
}  // namespace

PortHolder AskPortHolder(const platform::IpAddress& address, std::uint16_t port) {
    const platform::IpAddress to = Reachable(address);
    platform::Socket socket(platform::NewTcpSocketFor(to));
    if (!socket.valid() || platform::ConnectStoppable(socket.get(), to, port, NeverStop) != platform::Connected::Yes)
        return PortHolder::OtherProgram;
    const Clock::time_point deadline = Clock::now() + kPatience;
    // A send may take only part of the request, so the loop goes on from what was accepted.
    for (std::size_t sent = 0; sent < kAsk.size();) {
        std::optional<std::size_t> n =
            platform::SendSomeBefore(socket.get(), kAsk.data() + sent, kAsk.size() - sent, deadline);
        if (!n) return PortHolder::OtherProgram;
        sent += *n;
    }
    std::string answer;
    char chunk[1024];
    // Ruv's own pages: its status page, or the fixed page it sends instead
    // (No Language Pack without a pack and charset routing, Forbidden for an
    // address it does not serve).
    auto isRuv = [&answer] {
        // Searches everything received so far, because a title may be split between two chunks.
        return answer.starts_with("HTTP/1.0 ") &&
               (answer.find(kRuvTitle) != std::string::npos || answer.ends_with(kRuvPageEnd));
    };
    // The size is checked before a read, so the answer can grow to 4095 + 1024 = 5119 bytes at
    // most.
    while (answer.size() < kEnough && !isRuv()) {
        // Worked out anew each round, so an answer that trickles in cannot stretch the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || platform::WaitReadable(socket.get(), static_cast<int>(left)) != platform::Wait::Ready) break;
        std::optional<std::size_t> got = platform::Receive(socket.get(), chunk, sizeof chunk);
        if (!got || *got == 0) break;
        answer.append(chunk, *got);
    }
    return isRuv() ? PortHolder::Ruv : PortHolder::OtherProgram;
}
