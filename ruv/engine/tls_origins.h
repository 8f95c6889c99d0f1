// The origins that a browser names with http:// but Ruv reaches over TLS,
// as only the origins themselves tell it: a plain site redirecting to its
// own https:// self, a TLS site's Strict-Transport-Security, and a rewritten
// link to an https:// port other than 443 (whose http:// name says nothing
// of TLS by itself). A link to port 443 is rewritten to http://host:443/,
// which goes over TLS by its port alone, so no page writes here for it.
// Shared by every connection and kept on disk, so that links in a
// browser's cache still work after a restart.
//
// What evicts what: the remembered origins (redirects, other ports, lines
// of older files) are bounded, the least recently used going first; HSTS
// hosts are a separate bounded set that nothing evicts: an entry goes when
// it expires, when its site sends max-age=0, or by Forget. When that set is
// full, a new host is not learnt until one of those frees room.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// True for an IPv4 or bracketed IPv6 literal as a URL may write it (the
// last label all digits, or 0x and hex digits): HSTS never names one.
bool IsAddressLiteral(std::string_view host);

class TlsOrigins {
public:
    static constexpr std::size_t kRoom = 4096;
    static constexpr std::size_t kHstsRoom = 4096;
    // The longest max-age taken, as browsers cap it: one year.
    static constexpr std::int64_t kMaxHstsAge = 365LL * 24 * 3600;
    // The wall clock, in seconds since the epoch.
    using Clock = std::function<std::int64_t()>;

    // `now` for tests; empty: the system's wall clock.
    explicit TlsOrigins(std::size_t room = kRoom, Clock now = {});

    // Where the memory is kept; loads what the file holds: lines
    // "host port" (the most recent `room` of them) and
    // "hsts host until 0|1" (expiry in seconds since the epoch, 1 for
    // includeSubDomains; expired ones are dropped). Other lines are skipped,
    // as older versions skip the hsts lines. From then on a change is
    // written to it, atomically and mode 0600, at most once a second (the
    // last change also by Flush; Forget at once). "" keeps it in memory only.
    void UseFile(std::string path);

    // Remembers `origin` as reached over TLS (most recently used).
    void Remember(const HttpOrigin& origin);

    // A Strict-Transport-Security value that `host` sent over TLS (RFC
    // 6797: max-age required, includeSubDomains optional, directive names
    // in any case, values as tokens or quoted strings, every directive at
    // most once, unknown ones ignored). Anything malformed, and any address
    // literal host, changes nothing; max-age=0 forgets the host's HSTS.
    void LearnHsts(std::string_view host, std::string_view headerValue);

    // Drops every entry of `host`: its remembered origins on every port,
    // its HSTS, and the HSTS of any parent domain that covers it with
    // includeSubDomains, so that afterwards Knows is false for the host on
    // any port. True when something went.
    bool Forget(std::string_view host);

    // True when `origin` goes over TLS: remembered (it becomes the most
    // recently used), or its host, or a parent domain with
    // includeSubDomains, has HSTS not yet expired (on any port).
    bool Knows(const HttpOrigin& origin);

    // Writes a change not written yet. True when the file is up to date.
    bool Flush();

    std::size_t size() const;       // remembered origins
    std::size_t HstsSize() const;   // HSTS hosts, expired ones included until they are met

private:
    struct Snapshot {
        std::string path;
        std::string text;
        std::uint64_t number = 0;
    };
    struct Hsts {
        std::int64_t until = 0;  // seconds since the epoch
        bool subdomains = false;
    };
    bool Put(std::string key);  // as most recently used, the least used going when full; true when new
    bool PutHsts(std::string host, Hsts entry);  // with mutex_ held; false when there is no room
    bool HstsCovers(const std::string& host, std::int64_t now);  // with mutex_ held
    // With mutex_ held, after a change: the snapshot to write now, if any
    // (news is worth a write once a second, `atOnce` at once).
    std::optional<Snapshot> NoteChange(bool news, bool atOnce);
    void WriteIfAny(std::optional<Snapshot> snapshot);  // with neither mutex held
    Snapshot TakeSnapshot();    // with mutex_ held
    bool Write(const Snapshot& snapshot);  // with writeMutex_ held, mutex_ not

    mutable std::mutex mutex_;
    std::size_t room_;
    Clock now_;
    std::unordered_map<std::string, Hsts> hsts_;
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
