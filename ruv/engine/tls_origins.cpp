#include "ruv/engine/tls_origins.h"

#include "ruv/engine/state_file.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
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

// Digits alone, no leading zero, at most `most`: the number; none otherwise.
std::optional<std::int64_t> Number(std::string_view digits, std::int64_t most) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() || digits[0] == '0' ||
        digits[0] == '-' || digits[0] == '+' || value > most)
        return std::nullopt;
    return value;
}

// A line of the file, "host port", as a key; none for anything else.
std::optional<std::string> KeyOfLine(std::string_view line) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::optional<std::int64_t> port = Number(line.substr(space + 1), 65535);
    if (!port) return std::nullopt;
    std::optional<HttpOrigin> origin = MakeHttpOrigin(line.substr(0, space), static_cast<std::uint16_t>(*port));
    if (!origin) return std::nullopt;
    return KeyOf(*origin);
}

constexpr std::string_view kHstsLine = "hsts ";

// The parts of "hsts host until 0|1": `fields` gets them, true when the
// line has that form. An older loader reads "hsts" as a host and the rest
// as its port, which it refuses.
bool SplitHstsLine(std::string_view line, std::string_view (&fields)[3]) {
    if (!line.starts_with(kHstsLine)) return false;
    line.remove_prefix(kHstsLine.size());
    for (int i = 0; i < 3; ++i) {
        std::size_t space = line.find(' ');
        if ((space == std::string_view::npos) != (i == 2)) return false;
        fields[i] = line.substr(0, space);
        line.remove_prefix(i == 2 ? line.size() : space + 1);
    }
    return fields[2] == "0" || fields[2] == "1";
}

std::int64_t SystemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && platform::IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && platform::IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsTokenByte(char c) {
    if (c <= 32 || c >= 127) return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

struct HstsDirectives {
    std::optional<std::int64_t> maxAge;  // capped at kMaxHstsAge
    bool subdomains = false;
};

// RFC 6797's grammar: directive *( ";" [ directive ] ), each
// name [ "=" value ], value a token or a quoted string. None when the
// value breaks it, has no max-age or repeats a directive.
std::optional<HstsDirectives> ParseHsts(std::string_view value) {
    HstsDirectives d;
    std::vector<std::string> seen;
    std::size_t at = 0;
    while (at <= value.size()) {
        // The end of this directive: the next ';' outside quotes.
        std::size_t end = at;
        bool quoted = false;
        for (; end < value.size(); ++end) {
            char c = value[end];
            if (quoted && c == '\\' && end + 1 < value.size()) ++end;
            else if (c == '"') quoted = !quoted;
            else if (c == ';' && !quoted) break;
        }
        if (quoted) return std::nullopt;
        std::string_view directive = Trimmed(value.substr(at, end - at));
        at = end + 1;
        if (directive.empty()) continue;
        std::size_t equals = directive.find('=');
        std::string_view name = Trimmed(directive.substr(0, equals));
        std::optional<std::string> text;
        if (equals != std::string_view::npos) {
            std::string_view raw = Trimmed(directive.substr(equals + 1));
            std::string unquoted;
            if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
                for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
                    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
                    unquoted += raw[i];
                }
            } else {
                for (char c : raw)
                    if (!IsTokenByte(c)) return std::nullopt;
                unquoted = raw;
            }
            text = std::move(unquoted);
        }
        if (name.empty()) return std::nullopt;
        std::string lower;
        for (char c : name) {
            if (!IsTokenByte(c)) return std::nullopt;
            lower += platform::AsciiLower(c);
        }
        for (const std::string& before : seen)
            if (before == lower) return std::nullopt;
        seen.push_back(lower);
        if (lower == "max-age") {
            if (!text || text->empty()) return std::nullopt;
            std::int64_t seconds = 0;
            for (char c : *text) {
                if (c < '0' || c > '9') return std::nullopt;
                seconds = std::min<std::int64_t>(seconds * 10 + (c - '0'), TlsOrigins::kMaxHstsAge);
            }
            d.maxAge = seconds;
        } else if (lower == "includesubdomains") {
            if (text) return std::nullopt;
            d.subdomains = true;
        }
    }
    if (!d.maxAge) return std::nullopt;
    return d;
}

}  // namespace

bool IsAddressLiteral(std::string_view host) {
    if (host.starts_with('[')) return true;
    if (host.ends_with('.')) host.remove_suffix(1);
    const std::size_t dot = host.rfind('.');
    std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) return false;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))
        return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    return last.find_first_not_of("0123456789") == std::string_view::npos;
}

namespace {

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

TlsOrigins::TlsOrigins(std::size_t room, Clock now) : room_(room), now_(now ? std::move(now) : Clock(SystemNow)) {}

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

bool TlsOrigins::PutHsts(std::string host, Hsts entry) {
    auto found = hsts_.find(host);
    if (found != hsts_.end()) {
        found->second = entry;
        return true;
    }
    if (hsts_.size() >= kHstsRoom) {
        const std::int64_t now = now_();
        std::erase_if(hsts_, [now](const auto& item) { return item.second.until <= now; });
        if (hsts_.size() >= kHstsRoom) return false;  // never evicted: the new host waits
    }
    hsts_.emplace(std::move(host), entry);
    return true;
}

bool TlsOrigins::HstsCovers(const std::string& host, std::int64_t now) {
    for (std::size_t at = 0; at != std::string::npos;) {
        auto found = hsts_.find(at == 0 ? host : host.substr(at));
        if (found != hsts_.end()) {
            if (found->second.until <= now) {
                hsts_.erase(found);
                if (!path_.empty()) dirty_ = true;
            } else if (at == 0 || found->second.subdomains) {
                return true;
            }
        }
        const std::size_t dot = host.find('.', at);
        at = dot == std::string::npos || dot + 1 == host.size() ? std::string::npos : dot + 1;
    }
    return false;
}

TlsOrigins::Snapshot TlsOrigins::TakeSnapshot() {
    Snapshot snapshot;
    snapshot.path = path_;
    for (const auto& [host, entry] : hsts_) {
        snapshot.text += kHstsLine;
        snapshot.text += host;
        snapshot.text += ' ';
        snapshot.text += std::to_string(entry.until);
        snapshot.text += entry.subdomains ? " 1\n" : " 0\n";
    }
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

std::optional<TlsOrigins::Snapshot> TlsOrigins::NoteChange(bool news, bool atOnce) {
    if (path_.empty()) return std::nullopt;
    dirty_ = true;
    if (!atOnce && (!news || (written_ && std::chrono::steady_clock::now() - lastWrite_ < kWriteGap)))
        return std::nullopt;
    return TakeSnapshot();
}

void TlsOrigins::WriteIfAny(std::optional<Snapshot> snapshot) {
    if (!snapshot) return;
    std::lock_guard writing(writeMutex_);
    Write(*snapshot);
}

void TlsOrigins::UseFile(std::string path) {
    std::lock_guard writing(writeMutex_);
    std::vector<std::string> loaded;
    std::vector<std::pair<std::string, Hsts>> loadedHsts;
    const std::int64_t now = now_();
    ForEachStateLine(path, kFileLimit, [&](std::string_view line) {
        std::string_view fields[3];
        if (SplitHstsLine(line, fields)) {
            std::optional<HttpOrigin> host = MakeHttpOrigin(fields[0], 443);
            std::optional<std::int64_t> until = Number(fields[1], INT64_MAX);
            if (host && until && *until > now && !IsAddressLiteral(host->host))
                loadedHsts.push_back({std::move(host->host), {*until, fields[2] == "1"}});
        } else if (std::optional<std::string> key = KeyOfLine(line)) {
            loaded.push_back(std::move(*key));
        }
    });

    std::lock_guard lock(mutex_);
    // What was learnt before the file was named is newer than the file.
    std::list<std::string> learnt = std::move(order_);
    std::unordered_map<std::string, Hsts> learntHsts = std::move(hsts_);
    order_.clear();
    index_.clear();
    hsts_.clear();
    for (std::string& key : loaded) Put(std::move(key));
    for (std::string& key : learnt) Put(std::move(key));
    for (auto& [host, entry] : loadedHsts) PutHsts(std::move(host), entry);
    for (auto& [host, entry] : learntHsts) PutHsts(host, entry);
    path_ = std::move(path);
    dirty_ = !path_.empty() && (!learnt.empty() || !learntHsts.empty());
    written_ = false;
}

void TlsOrigins::Remember(const HttpOrigin& origin) {
    std::optional<std::string> key = CheckedKey(origin);
    if (!key) return;
    std::optional<Snapshot> snapshot;
    {
        std::lock_guard lock(mutex_);
        // Only a new origin is news worth a write; remembering a known one
        // again just moves it up, like Knows.
        bool added = Put(std::move(*key));
        snapshot = NoteChange(added, false);
    }
    WriteIfAny(std::move(snapshot));
}

void TlsOrigins::LearnHsts(std::string_view host, std::string_view headerValue) {
    std::optional<HttpOrigin> checked = MakeHttpOrigin(host, 443);
    if (!checked || IsAddressLiteral(checked->host)) return;
    std::optional<HstsDirectives> d = ParseHsts(headerValue);
    if (!d) return;
    std::optional<Snapshot> snapshot;
    {
        std::lock_guard lock(mutex_);
        auto found = hsts_.find(checked->host);
        if (*d->maxAge == 0) {
            if (found == hsts_.end()) return;
            hsts_.erase(found);
            snapshot = NoteChange(true, false);
        } else {
            // The same policy again only moves its expiry on: no news.
            const bool news = found == hsts_.end() || found->second.subdomains != d->subdomains;
            if (!PutHsts(std::move(checked->host), {now_() + *d->maxAge, d->subdomains})) return;
            snapshot = NoteChange(news, false);
        }
    }
    WriteIfAny(std::move(snapshot));
}

bool TlsOrigins::Forget(std::string_view host) {
    std::optional<HttpOrigin> checked = MakeHttpOrigin(host, 443);
    if (!checked) return false;
    const std::string& name = checked->host;
    std::optional<Snapshot> snapshot;
    {
        std::lock_guard lock(mutex_);
        bool gone = false;
        const std::string prefix = name + ' ';
        for (auto it = order_.begin(); it != order_.end();) {
            if (it->starts_with(prefix)) {
                index_.erase(*it);
                it = order_.erase(it);
                gone = true;
            } else {
                ++it;
            }
        }
        gone |= hsts_.erase(name) > 0;
        for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
            auto found = hsts_.find(name.substr(dot + 1));
            if (found != hsts_.end() && found->second.subdomains) {
                hsts_.erase(found);
                gone = true;
            }
        }
        if (!gone) return false;
        snapshot = NoteChange(true, true);
    }
    WriteIfAny(std::move(snapshot));
    return true;
}

bool TlsOrigins::Knows(const HttpOrigin& origin) {
    std::optional<std::string> key = CheckedKey(origin);
    if (!key) return false;
    std::lock_guard lock(mutex_);
    auto found = index_.find(*key);
    if (found == index_.end()) return !hsts_.empty() && HstsCovers(key->substr(0, key->find(' ')), now_());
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

std::size_t TlsOrigins::HstsSize() const {
    std::lock_guard lock(mutex_);
    return hsts_.size();
}

TlsOrigins& KnownTlsOrigins() {
    static TlsOrigins origins;
    return origins;
}
