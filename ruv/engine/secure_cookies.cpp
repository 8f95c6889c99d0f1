#include "ruv/engine/secure_cookies.h"

#include "ruv/engine/state_file.h"

#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "ruv/engine/header_filter.h"
#include "ruv/engine/request_header.h"
#include "ruv/engine/tls_origins.h"

namespace {

// Far more than the bounds' lines could take.
constexpr std::size_t kFileLimit = 64u << 20;

bool IsNameByte(char c) { return c > 32 && c < 127 && c != ';' && c != '='; }

bool IsName(std::string_view name) {
    if (name.empty() || name.size() > SecureCookies::kLongestName) return false;
    for (char c : name)
        if (!IsNameByte(c)) return false;
    return true;
}

std::string_view LineEnd(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    return line.substr(end);
}

// The pieces of a header value separated by ';', each trimmed.
std::vector<std::string_view> Pieces(std::string_view value) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at <= value.size();) {
        std::size_t semi = value.find(';', at);
        if (semi == std::string_view::npos) semi = value.size();
        pieces.push_back(platform::TrimBlanks(value.substr(at, semi - at)));
        at = semi + 1;
    }
    return pieces;
}

// RFC 6265's domain-match of a host and a cookie's domain, both lower-cased.
bool DomainMatches(std::string_view host, std::string_view domain) {
    if (host == domain) return true;
    return !IsAddressLiteral(host) && host.size() > domain.size() + 1 && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool SecureCookies::Add(std::string domain, std::string name) {
    auto found = names_.find(domain);
    if (found != names_.end()) {
        for (const std::string& known : found->second)
            if (known == name) return true;
        if (found->second.size() >= kNamesPerDomain) return false;
        found->second.push_back(std::move(name));
    } else {
        if (names_.size() >= kDomains) return false;
        names_[std::move(domain)].push_back(std::move(name));
    }
    ++count_;
    return true;
}

std::string SecureCookies::Text() const {
    std::string text;
    for (const auto& [domain, names] : names_)
        for (const std::string& name : names) text.append(domain).append(" ").append(name).append("\n");
    return text;
}

void SecureCookies::UseFile(std::string path) {
    std::lock_guard lock(mutex_);
    ForEachStateLine(path, kFileLimit, [&](std::string_view line) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return;
        std::optional<HttpOrigin> domain = MakeHttpOrigin(line.substr(0, space), 443);
        std::string_view name = line.substr(space + 1);
        if (domain && IsName(name)) Add(std::move(domain->host), std::string(name));
    });
    path_ = std::move(path);
}

bool SecureCookies::Remember(std::string_view domain, std::string_view name) {
    std::optional<HttpOrigin> checked = MakeHttpOrigin(domain, 443);
    if (!checked || !IsName(name)) return false;
    // Written under the lock: a name is news only once, and a Secure it
    // lets go must be on file before the browser can send the cookie back.
    std::lock_guard lock(mutex_);
    const std::size_t before = count_;
    if (!Add(std::move(checked->host), std::string(name))) return false;
    if (count_ == before || path_.empty()) return true;
    // Not on file: kept here (stripping it costs nothing), but its Secure
    // stays, since after a restart Ruv would not know it.
    return platform::ReplaceFileAtomically(path_, Text());
}

bool SecureCookies::Knows(std::string_view host, std::string_view name) const {
    const std::string lower = platform::AsciiLowered(host);
    std::lock_guard lock(mutex_);
    if (names_.empty()) return false;
    for (std::size_t at = 0; at != std::string::npos;) {
        auto found = names_.find(lower.substr(at));
        if (found != names_.end())
            for (const std::string& known : found->second)
                if (known == name) return true;
        if (IsAddressLiteral(lower)) break;
        const std::size_t dot = lower.find('.', at);
        at = dot == std::string::npos ? std::string::npos : dot + 1;
    }
    return false;
}

std::optional<std::string> SecureCookies::ReviseSetCookie(std::string_view line, std::string_view host) {
    std::optional<std::string> plain = WithoutSecure(line);
    if (!plain) return std::nullopt;
    std::optional<std::string_view> value = HeaderValue(line, "set-cookie");
    if (!value) return std::nullopt;
    const std::vector<std::string_view> pieces = Pieces(*value);
    const std::string_view pair = pieces.front();
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;  // no name to strip it by
    const std::string_view name = platform::TrimBlanks(pair.substr(0, equals));

    const std::string answering = platform::AsciiLowered(host);
    std::string domain = answering;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        if (!platform::EqualsNoCase(platform::TrimBlanks(piece.substr(0, eq)), "domain")) continue;
        std::string_view given = platform::TrimBlanks(piece.substr(eq + 1));
        if (given.starts_with('.')) given.remove_prefix(1);
        // The last Domain attribute counts, as for the browser.
        std::string lower = platform::AsciiLowered(given);
        domain = !lower.empty() && DomainMatches(answering, lower) ? std::move(lower) : answering;
    }
    if (!Remember(domain, name)) return std::nullopt;
    return plain;
}

std::optional<std::string> SecureCookies::Strip(std::string_view line, std::string_view requestHost) const {
    std::optional<std::string_view> value = HeaderValue(line, "cookie");
    if (!value) return std::nullopt;
    std::string kept;
    bool dropped = false;
    for (std::string_view pair : Pieces(*value)) {
        if (pair.empty()) continue;
        const std::string_view name = platform::TrimBlanks(pair.substr(0, pair.find('=')));
        if (pair.find('=') != std::string_view::npos && Knows(requestHost, name)) {
            dropped = true;
            continue;
        }
        if (!kept.empty()) kept += "; ";
        kept.append(pair);
    }
    if (!dropped) return std::nullopt;
    if (kept.empty()) return std::string();
    std::string out = "Cookie: ";
    out.append(kept).append(LineEnd(line));
    return out;
}

std::size_t SecureCookies::size() const {
    std::lock_guard lock(mutex_);
    return count_;
}

SecureCookies& KnownSecureCookies() {
    static SecureCookies cookies;
    return cookies;
}

std::optional<std::string> StripSecureCookies(std::string_view cookieHeaderLine, std::string_view requestHost) {
    return KnownSecureCookies().Strip(cookieHeaderLine, requestHost);
}
