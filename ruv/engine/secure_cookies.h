// The cookies a TLS origin marked Secure, by domain and name. Ruv drops
// Secure from them so that a browser on http:// keeps and sends them; this
// memory makes sure they then never leave Ruv in clear: every request that
// goes out without TLS loses them from its Cookie lines. A name is never
// forgotten to make room; a cookie that finds no room keeps its Secure, and
// the browser then never sends it over http:// at all.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class SecureCookies {
public:
    static constexpr std::size_t kDomains = 4096;
    static constexpr std::size_t kNamesPerDomain = 64;
    static constexpr std::size_t kLongestName = 256;

    // Where the memory is kept; loads its lines "domain name" (others are
    // skipped, and so is what the bounds leave no room for). From then on
    // each new name is written to it at once, atomically and mode 0600. ""
    // keeps it in memory only.
    void UseFile(std::string path);

    // Remembers that `name` is a Secure cookie of `domain` (a host name or
    // address as MakeHttpOrigin takes it; `name` visible ASCII without ';'
    // and '=', at most kLongestName bytes). True when it is remembered, now
    // or before, and on file when there is one; false when the bounds are
    // full, the text is not one, or the file cannot be written.
    bool Remember(std::string_view domain, std::string_view name);

    // True when `name` is remembered for `host` or a parent domain of it.
    bool Knows(std::string_view host, std::string_view name) const;

    // A Set-Cookie line (with its line end) of an answer `host` sent over
    // TLS: when it has Secure and its cookie can be remembered, it is
    // remembered under the Domain attribute (leading dot dropped) when that
    // domain-matches `host`, else under `host`, and the line comes back
    // without Secure. None when the line stays as it is: no Set-Cookie, no
    // Secure, or no room to remember it.
    std::optional<std::string> ReviseSetCookie(std::string_view line, std::string_view host);

    // A request header line (with its line end) that goes to `requestHost`
    // in clear: a Cookie line (name in any case) loses the pairs whose names
    // are remembered for the host or a parent domain. None when the line
    // is no Cookie line or keeps every pair; "" when no pair is left (the
    // line goes).
    std::optional<std::string> Strip(std::string_view line, std::string_view requestHost) const;

    std::size_t size() const;  // names remembered, over all domains

private:
    bool Add(std::string domain, std::string name);  // with mutex_ held; true when it is there
    std::string Text() const;                        // with mutex_ held

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::vector<std::string>> names_;
    std::size_t count_ = 0;
    std::string path_;
};

// The one memory of the running Ruv (kept in $XDG_STATE_HOME/ruv/secure-cookies
// once the program has called UseFile on it).
SecureCookies& KnownSecureCookies();

// KnownSecureCookies().Strip: the lines of a request that goes out in clear
// (plain HTTP on any port, or through the upstream proxy).
std::optional<std::string> StripSecureCookies(std::string_view cookieHeaderLine, std::string_view requestHost);
