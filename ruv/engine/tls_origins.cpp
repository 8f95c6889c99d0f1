#include "ruv/engine/tls_origins.h"

#include <charconv>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

bool IsNameByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool IsAddressByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

std::string KeyOf(const HttpOrigin& origin) { return origin.host + ' ' + std::to_string(origin.port); }

// The key of an origin a caller built itself: checked as MakeHttpOrigin
// checks, since whatever it holds ends up as a line of the file.
std::optional<std::string> CheckedKey(const HttpOrigin& origin) {
    std::optional<HttpOrigin> checked = MakeHttpOrigin(origin.host, origin.port);
    if (!checked) return std::nullopt;
    return KeyOf(*checked);
}

// A line of the file, "host port", as a key; none for anything else.
std::optional<std::string> KeyOfLine(std::string_view line) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view digits = line.substr(space + 1);
    unsigned port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits[0] == '0' ||
        port > 65535)
        return std::nullopt;
    std::optional<HttpOrigin> origin = MakeHttpOrigin(line.substr(0, space), static_cast<std::uint16_t>(port));
    if (!origin) return std::nullopt;
    return KeyOf(*origin);
}

constexpr std::chrono::seconds kWriteGap{1};
// Far more than kRoom lines of the longest host could take; a file beyond
// it is no file of ours and the memory starts empty.
constexpr std::size_t kFileLimit = 16u << 20;

}  // namespace

std::optional<HttpOrigin> MakeHttpOrigin(std::string_view host, std::uint16_t port) {
    if (host.empty() || host.size() > 255 || port == 0) return std::nullopt;
    if (host.front() == '[') {
        if (host.size() < 4 || host.back() != ']') return std::nullopt;
        std::string_view address = host.substr(1, host.size() - 2);
        if (address.find(':') == std::string_view::npos) return std::nullopt;
        for (char c : address)
            if (!IsAddressByte(c)) return std::nullopt;
    } else {
        for (char c : host)
            if (!IsNameByte(c)) return std::nullopt;
    }
    HttpOrigin origin;
    origin.host.reserve(host.size());
    for (char c : host) origin.host += platform::AsciiLower(c);
    origin.port = port;
    return origin;
}

TlsOrigins::TlsOrigins(std::size_t room) : room_(room) {}

bool TlsOrigins::Put(std::string key) {
    auto found = index_.find(key);
    if (found != index_.end()) {
        order_.splice(order_.end(), order_, found->second);
        return false;
    }
    order_.push_back(key);
    index_.emplace(std::move(key), std::prev(order_.end()));
    while (order_.size() > room_) {
        index_.erase(order_.front());
        order_.pop_front();
    }
    return true;
}

TlsOrigins::Snapshot TlsOrigins::TakeSnapshot() {
    Snapshot snapshot;
    snapshot.path = path_;
    for (const std::string& key : order_) {
        snapshot.text += key;
        snapshot.text += '\n';
    }
    snapshot.number = ++snapshots_;
    dirty_ = false;
    written_ = true;
    lastWrite_ = std::chrono::steady_clock::now();
    return snapshot;
}

bool TlsOrigins::Write(const Snapshot& snapshot) {
    // A later snapshot got here first: this one would only put older news
    // over it.
    if (snapshot.number <= writtenNumber_) return true;
    if (platform::ReplaceFileAtomically(snapshot.path, snapshot.text)) {
        writtenNumber_ = snapshot.number;
        return true;
    }
    std::lock_guard lock(mutex_);
    dirty_ = true;  // the next change or Flush tries again
    return false;
}

void TlsOrigins::UseFile(std::string path) {
    std::lock_guard writing(writeMutex_);
    std::vector<std::string> loaded;
    if (!path.empty()) {
        std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) platform::MakeDirs(path.substr(0, slash));
        if (std::optional<std::string> text = platform::ReadWholeFile(path, kFileLimit)) {
            std::string_view rest = *text;
            while (!rest.empty()) {
                std::size_t end = rest.find('\n');
                std::string_view line = rest.substr(0, end);
                rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
                if (std::optional<std::string> key = KeyOfLine(line)) loaded.push_back(std::move(*key));
            }
        }
    }

    std::lock_guard lock(mutex_);
    // What was learnt before the file was named is newer than the file.
    std::list<std::string> learnt = std::move(order_);
    order_.clear();
    index_.clear();
    for (std::string& key : loaded) Put(std::move(key));
    for (std::string& key : learnt) Put(std::move(key));
    path_ = std::move(path);
    dirty_ = !path_.empty() && !learnt.empty();
    written_ = false;
}

void TlsOrigins::Remember(const HttpOrigin& origin) {
    std::optional<std::string> key = CheckedKey(origin);
    if (!key) return;
    Snapshot snapshot;
    {
        std::lock_guard lock(mutex_);
        // Only a new origin is news worth a write; remembering a known one
        // again just moves it up, like Knows.
        bool added = Put(std::move(*key));
        if (path_.empty()) return;
        dirty_ = true;
        if (!added || (written_ && std::chrono::steady_clock::now() - lastWrite_ < kWriteGap)) return;
        snapshot = TakeSnapshot();
    }
    std::lock_guard writing(writeMutex_);
    Write(snapshot);
}

bool TlsOrigins::Knows(const HttpOrigin& origin) {
    std::optional<std::string> key = CheckedKey(origin);
    if (!key) return false;
    std::lock_guard lock(mutex_);
    auto found = index_.find(*key);
    if (found == index_.end()) return false;
    order_.splice(order_.end(), order_, found->second);
    // Every request to a remembered origin asks; rewriting the whole file
    // for that would cost a synced write per request only to keep the
    // order, which matters only once the memory is full. The next new
    // origin or Flush takes the order along.
    if (!path_.empty()) dirty_ = true;
    return true;
}

bool TlsOrigins::Flush() {
    std::lock_guard writing(writeMutex_);
    Snapshot snapshot;
    {
        std::lock_guard lock(mutex_);
        // Not dirty and every snapshot taken written: up to date. A snapshot
        // still on its way to the file is overtaken by a fresh one.
        if (path_.empty() || (!dirty_ && snapshots_ == writtenNumber_)) return true;
        snapshot = TakeSnapshot();
    }
    return Write(snapshot);
}

std::size_t TlsOrigins::size() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

TlsOrigins& KnownTlsOrigins() {
    static TlsOrigins origins;
    return origins;
}
