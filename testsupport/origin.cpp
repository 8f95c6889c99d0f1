/*
 * Runs a scripted server on its own thread, one connection at a time. Serve adds a record for each
 * connection and calls Handle, which reads until the awaited bytes are in, sends the scripted
 * chunks and reads on to the end. The test's thread looks at the same records through Received,
 * WaitFor and Connections, with mutex_ guarding them and changed_ signalling new bytes and ended
 * connections.
 */
#include "testsupport/origin.h"

#include <cstdio>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "testsupport/support.h"

namespace testsupport {

// script is copied rather than moved because the second argument reads its address and port, and
// the order of evaluating the two is not fixed.
Origin::Origin(Script script) : Origin(script, platform::Socket(script.address.empty() ? platform::ListenLoopback(script.port, 8) : ListenAt(script.address, script.port))) {}

Origin::Origin(Script script, platform::Socket listener) : script_(std::move(script)), listener_(std::move(listener)) {
    if (!listener_.valid()) throw std::runtime_error("origin: listen failed");
    port_ = platform::LocalPort(listener_.get());
    thread_ = std::thread([this] { Serve(); });
}

Origin::Origin(std::string answer) : Origin(Script{{{std::move(answer)}}}) {}

Origin::~Origin() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // Ends a read or send that Handle is blocked in, which would otherwise hold up the join.
        if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
    }
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the accept wait
    thread_.join();
}

bool Origin::Stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void AcceptUntilStopped(int listener, const std::function<bool()>& stopping, const std::function<void(int fd)>& accepted) {
    while (!stopping()) {
        if (platform::WaitReadable(listener, 200) != platform::Wait::Ready) continue;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) accepted(fd);
    }
}

void Origin::Serve() {
    AcceptUntilStopped(listener_.get(), [this] { return Stopping(); }, [this](int fd) {
        std::size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = records_.size();
            records_.emplace_back();
            current_ = fd;
            // If the destructor took the lock before this connection was recorded, it found no
            // current_ to shut down, so that is done here.
            if (stop_) ::shutdown(fd, SHUT_RDWR);
        }
        changed_.notify_all();
        Handle(fd, index);
        {
            // current_ is cleared before close, so the destructor cannot shut down a descriptor
            // number that has been reused.
            std::lock_guard<std::mutex> lock(mutex_);
            current_ = -1;
            records_[index].ended = true;
        }
        ::close(fd);
        changed_.notify_all();
    });
}

void Origin::Handle(int fd, std::size_t index) {
    auto readSome = [&] {
        char buf[4096];
        std::optional<std::size_t> n = platform::Receive(fd, buf, sizeof buf);
        if (!n || *n == 0) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_[index].bytes.append(buf, *n);
        }
        changed_.notify_all();
        return true;
    };
    auto heard = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_[index].bytes.find(script_.answerAfter) != std::string::npos;
    };
    while (!script_.answerAfter.empty() && !heard()) {
        if (!readSome()) return;
    }
    for (const Chunk& c : script_.answer) {
        if (c.pauseBefore.count() > 0) std::this_thread::sleep_for(c.pauseBefore);
        if (!WriteAll(fd, c.bytes)) return;
    }
    // Ends the sending side only: the peer sees the end of the answer while its remaining bytes
    // can still be recorded.
    if (!script_.keepOpen) ::shutdown(fd, SHUT_WR);
    while (readSome()) {
    }
}

std::string Origin::Received(std::size_t index, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // After a timeout the result is the bytes so far, or an empty string if the connection has not
    // come.
    changed_.wait_for(lock, wait, [&] { return index < records_.size() && records_[index].ended; });
    return index < records_.size() ? records_[index].bytes : std::string();
}

bool Origin::WaitFor(std::size_t index, const std::string& bytes, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [&] {
        return index < records_.size() && records_[index].bytes.find(bytes) != std::string::npos;
    });
}

std::size_t Origin::Connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

}  // namespace testsupport

namespace testsupport {

// With 26 bytes and size 10 the size lines are "a" with the extension, then "A", then "6". size
// must be above 0, or the loop would not advance. An empty body gives just the last chunk and the
// trailer.
std::string Chunked(std::string_view body, std::size_t size, std::string_view trailer) {
    std::string framed;
    for (std::size_t at = 0, index = 0; at < body.size(); at += size, ++index) {
        std::string_view piece = body.substr(at, size);
        char line[32];
        std::snprintf(line, sizeof line, index % 2 == 0 ? "%zx" : "%zX", piece.size());
        framed += line;
        if (index == 0) framed += ";name=\"value\"";
        framed += "\r\n";
        framed += piece;
        framed += "\r\n";
    }
    framed += "0\r\n";
    framed += trailer;
    framed += "\r\n";
    return framed;
}

// at may equal the length, giving an empty second chunk; beyond it substr throws
// std::out_of_range.
Origin::Script SplitAnswer(const std::string& answer, std::size_t at, std::chrono::milliseconds pause) {
    return Origin::Script{{{answer.substr(0, at)}, {answer.substr(at), pause}}};
}

}  // namespace testsupport
