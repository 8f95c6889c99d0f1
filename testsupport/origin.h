// A scripted web server (on 127.0.0.1 unless told otherwise) for the tests, also used as a stand-in
// for an upstream proxy. It records every byte each connection sends, and
// answers it with fixed chunks once the bytes it waits for have come,
// pausing before a chunk where a test needs the answer split. It then ends
// its side (or keeps it open) and reads on until the peer closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace testsupport {

class Origin {
public:
    struct Chunk {
        std::string bytes;
        std::chrono::milliseconds pauseBefore{0};
    };
    struct Script {
        std::vector<Chunk> answer;
        // The answer starts once the bytes received contain this ("" = at once).
        std::string answerAfter = "\r\n\r\n";
        // After the answer, keep the connection open until the peer closes it.
        bool keepOpen = false;
        // The port to listen on (0: a free one; 80 in a private network).
        std::uint16_t port = 0;
        // The address to listen on ("": 127.0.0.1; "::" takes IPv4 and IPv6).
        std::string address = "";
    };

    explicit Origin(Script script);
    // Serves `listener` (already listening) instead; the script's port and
    // address are not used.
    Origin(Script script, platform::Socket listener);
    // One chunk, answered after the request header, then closed.
    explicit Origin(std::string answer);
    ~Origin();
    Origin(const Origin&) = delete;
    Origin& operator=(const Origin&) = delete;

    std::uint16_t port() const { return port_; }

    // What connection `index` sent, once it has ended (or `wait` has passed).
    std::string Received(std::size_t index = 0, std::chrono::milliseconds wait = std::chrono::seconds(10));

    // True once connection `index` has sent `bytes` (within `wait`).
    bool WaitFor(std::size_t index, const std::string& bytes, std::chrono::milliseconds wait = std::chrono::seconds(10));

    // Connections accepted so far.
    std::size_t Connections();

private:
    struct Record {
        std::string bytes;
        bool ended = false;
    };
    void Serve();
    void Handle(int fd, std::size_t index);
    bool Stopping();

    Script script_;
    platform::Socket listener_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Record> records_;  // guarded by mutex_
    int current_ = -1;             // guarded by mutex_
    bool stop_ = false;            // guarded by mutex_
    std::thread thread_;
};

}  // namespace testsupport

namespace testsupport {

// Hands each connection that comes to `listener` to `accepted`, until
// `stopping()` says true (asked at least every 200 ms).
void AcceptUntilStopped(int listener, const std::function<bool()>& stopping, const std::function<void(int fd)>& accepted);

// `body` in the chunked framing: chunks of `size` bytes with lower- and
// upper-case hex sizes, an extension on the first, the last chunk, then
// `trailer` (header lines, each ending in CR LF) and the final CR LF.
std::string Chunked(std::string_view body, std::size_t size, std::string_view trailer = "");

// `answer` sent as two chunks, cut at `at`, the second after `pause`: longer
// than the pause after every send of ruv, so that ruv reads them apart.
Origin::Script SplitAnswer(const std::string& answer, std::size_t at,
                           std::chrono::milliseconds pause = std::chrono::milliseconds(150));

}  // namespace testsupport
