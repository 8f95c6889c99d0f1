// The origins that a browser names with http:// but Ruv reaches over TLS:
// learnt from https:// redirects and links that Ruv rewrote, shared by every
// connection, bounded (least recently used out) and kept on disk so that
// links in a browser's cache still work after a restart.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// An origin as a browser's http:// URL names it. The host is kept as the
// URL writes it, lower-cased (an IPv6 address with its brackets); port 80
// stands for "no port in the URL".
struct HttpOrigin {
    std::string host;
    std::uint16_t port = 80;

    // Where its TLS server listens: 443 for the default port, else the same.
    std::uint16_t TlsPort() const { return port == 80 ? 443 : port; }
    bool operator==(const HttpOrigin&) const = default;
};

// The HttpOrigin of a host text and port as a request or URL gives them;
// none when the host is not a plausible host name or address (only letters,
// digits, '-', '.', '_', or a bracketed IPv6 address; 1..255 bytes), so
// that nothing else ever reaches the memory or its file.
std::optional<HttpOrigin> MakeHttpOrigin(std::string_view host, std::uint16_t port);

class TlsOrigins {
public:
    static constexpr std::size_t kRoom = 4096;

    explicit TlsOrigins(std::size_t room = kRoom);

    // Where the memory is kept; loads what the file holds (the most recent
    // `room` entries of it; lines that are not "host port" are skipped).
    // From then on a change is written to it, atomically and mode 0600, at
    // most once a second (the last change also by Flush). "" keeps it in
    // memory only.
    void UseFile(std::string path);

    // Remembers `origin` as reached over TLS (most recently used).
    void Remember(const HttpOrigin& origin);

    // True when `origin` is remembered; it becomes the most recently used.
    bool Knows(const HttpOrigin& origin);

    // Writes a change not written yet. True when the file is up to date.
    bool Flush();

    std::size_t size() const;

private:
    struct Snapshot {
        std::string path;
        std::string text;
        std::uint64_t number = 0;
    };
    bool Put(std::string key);  // as most recently used, the least used going when full; true when new
    Snapshot TakeSnapshot();    // with mutex_ held
    bool Write(const Snapshot& snapshot);  // with writeMutex_ held, mutex_ not

    mutable std::mutex mutex_;
    std::size_t room_;
    std::list<std::string> order_;  // keys "host port", least recently used first
    std::unordered_map<std::string, std::list<std::string>::iterator> index_;
    std::string path_;
    bool dirty_ = false;  // the file lags behind the memory
    bool written_ = false;
    std::chrono::steady_clock::time_point lastWrite_{};
    std::uint64_t snapshots_ = 0;

    // Held while a file is written; a snapshot older than the one written
    // last is never written over it.
    std::mutex writeMutex_;
    std::uint64_t writtenNumber_ = 0;
};

// The one memory of the running Ruv (kept in $XDG_STATE_HOME/ruv/tls-origins
// once the program has called UseFile on it).
TlsOrigins& KnownTlsOrigins();
