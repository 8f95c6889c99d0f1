#include "ruv/engine/https_links.h"

#include <charconv>
#include <cstring>

#include "platform/text.h"

namespace {

constexpr std::string_view kScheme = "https://";

// Where a URL's authority ends: a delimiter, a quote, a bracket or a blank.
bool EndsAuthority(char c) {
    switch (c) {
    case '/': case '?': case '#': case '"': case '\'': case '<': case '>':
    case ' ': case '\t': case '\n': case '\r': case '\f': case '\v':
        return true;
    default:
        return false;
    }
}

// The bytes an authority that MakeHttpOrigin takes can hold (and a port).
bool InAuthority(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == ':' || c == '[' || c == ']';
}

// The https:// URL after "url=" in a Refresh value, as `at` (where the URL
// starts in `value`) and the URL read there.
std::optional<HttpsUrl> FindRefreshUrl(std::string_view value, std::size_t* at) {
    for (std::size_t i = 0; i + 3 <= value.size(); ++i) {
        if (!platform::StartsWithNoCase(value.substr(i), "url")) continue;
        std::size_t j = i + 3;
        while (j < value.size() && platform::IsBlank(value[j])) ++j;
        if (j == value.size() || value[j] != '=') continue;
        ++j;
        while (j < value.size() && platform::IsBlank(value[j])) ++j;
        if (j < value.size() && (value[j] == '\'' || value[j] == '"')) ++j;
        if (std::optional<HttpsUrl> url = ReadHttpsUrl(value.substr(j))) {
            *at = j;
            return url;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<HttpsUrl> ReadHttpsUrl(std::string_view text) {
    if (!platform::StartsWithNoCase(text, kScheme)) return std::nullopt;
    std::size_t end = kScheme.size();
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    std::string_view authority = text.substr(kScheme.size(), end - kScheme.size());

    if (authority.empty()) return std::nullopt;
    std::size_t hostEnd = authority.front() == '[' ? authority.find(']') : authority.find(':');
    if (authority.front() == '[') {
        if (hostEnd == std::string_view::npos) return std::nullopt;
        ++hostEnd;
        if (hostEnd < authority.size() && authority[hostEnd] != ':') return std::nullopt;
    }
    // userinfo ("user@", "user:pw@") leaves an '@' in the host or port,
    // which MakeHttpOrigin and the port's digits refuse.
    std::string_view host = authority.substr(0, hostEnd);
    unsigned port = 443;
    // "host:" with no digits is the default port, as for any URL.
    if (hostEnd < authority.size() && hostEnd + 1 < authority.size()) {
        std::string_view digits = authority.substr(hostEnd + 1);
        auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (error != std::errc() || last != digits.data() + digits.size() || digits.size() > 5 || port > 65535)
            return std::nullopt;
    }
    // http://host:80 is plain HTTP: a TLS server there has no http:// name.
    if (port == 80) return std::nullopt;
    std::optional<HttpOrigin> origin = MakeHttpOrigin(host, static_cast<std::uint16_t>(port));
    if (!origin) return std::nullopt;

    HttpsUrl url;
    url.length = end;
    url.http = "http://";
    url.http += host;
    url.http += ':';
    url.http += std::to_string(port);
    url.origin = std::move(*origin);
    return url;
}

std::optional<std::string> RewriteHeaderLine(std::string_view line, HttpOrigin* origin) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(0, colon);
    bool refresh = name.size() == 7 && platform::StartsWithNoCase(name, "refresh");
    bool location = (name.size() == 8 && platform::StartsWithNoCase(name, "location")) ||
                    (name.size() == 16 && platform::StartsWithNoCase(name, "content-location"));
    if (!refresh && !location) return std::nullopt;

    std::size_t valueStart = colon + 1;
    while (valueStart < line.size() && platform::IsBlank(line[valueStart])) ++valueStart;
    // The line end ends a URL as any blank does, so it may stay in the value.
    std::string_view value = line.substr(valueStart);

    std::size_t at = 0;
    std::optional<HttpsUrl> url = refresh ? FindRefreshUrl(value, &at) : ReadHttpsUrl(value);
    if (!url) return std::nullopt;
    std::size_t from = valueStart + at;
    std::string rewritten(line.substr(0, from));
    rewritten += url->http;
    rewritten += line.substr(from + url->length);
    if (origin != nullptr && url->NeedsMemory()) *origin = url->origin;
    return rewritten;
}

namespace {

// What an attribute value is still searched for.
enum Look : std::uint8_t {
    kNothing,         // found, given up, or no value of interest
    kValueStart,      // blanks that open a quoted value
    kPrefix,          // `matched` bytes of "https://", held
    kAuthority,       // after "https://", held
    kMetaScan,        // a META element's content attribute value: `matched` bytes of "url"
    kMetaEquals,      // after "url", blanks before '='
    kMetaAfterEquals,
};

enum Attribute : std::uint8_t { kOther, kUrl, kMetaContent };

using Scanner = packframe::TagScanner<packframe::kLinkDialect>;

}  // namespace

// The output is `in` itself until something changes; from then on it is
// `scratch` and in[mark_, i_) is what passes unchanged but is not copied
// yet. Held bytes are s_.pending (from earlier pieces) followed by
// in[holdStart_, i_). The scanner's hooks say where a value of interest
// begins; the bytes of that value go to Search before the scanner, which
// takes every byte Search does not keep (a value's end above all).
class HtmlLinkRewriter::Pass : public packframe::ScanHooks {
public:
    Pass(State& s, std::string_view in, std::string& scratch, std::vector<HttpOrigin>& found)
        : s_(s), data_(in.data()), n_(in.size()), in_(in), scratch_(scratch), found_(found) {}

    std::string_view Run() {
        copying_ = !s_.pending.empty();
        if (copying_) scratch_.clear();
        while (i_ < n_) {
            if (s_.twoByte && s_.escape == 0) {
                i_ = NextEscape(i_);
                if (i_ == n_) break;
            }
            const char c = data_[i_];
            if (s_.escape != 0) {
                Escape(c);
            } else if (c == kEscape && s_.look != kPrefix && s_.look != kAuthority) {
                s_.escape = 1;
                ++i_;
            } else if (s_.look != kNothing) {
                if (Search(c)) ++i_;
            } else {
                ScanRun();
            }
        }
        return Output();
    }

    void TagName(const Scanner& scan, bool endTag) {
        if (!endTag) s_.metaTag = scan.IsName("meta");
    }
    void BeforeValue(const Scanner& scan) {
        s_.attribute = scan.IsUrlAttribute()                    ? kUrl
                       : s_.metaTag && scan.IsName("content") ? kMetaContent
                                                                : kOther;
    }
    void ValueBegin(const Scanner&, packframe::Quote quote) {
        if (s_.attribute == kOther) return;
        s_.look = kValueStart;
        // An unquoted value's first byte is its own: Search takes it too.
        again_ = quote == packframe::Quote::kNone;
    }
    void ValueEnd(const Scanner&) { s_.look = kNothing; }

private:
    static constexpr char kEscape = 0x1B;
    // "https://", then "[" + address + "]" or a name (at most 255 bytes in
    // all) and ":" with five digits: no URL of ours is longer.
    static constexpr std::size_t kMaxHeld = kScheme.size() + 255 + 6;

    // ESC $ @, ESC $ B and ESC $ ( D open two-byte mode; any other
    // sequence ends it, as the Japanese pack's decoder takes them.
    void Escape(char c) {
        const std::uint8_t step = s_.escape;
        s_.escape = 0;
        if (step == 1 && (c == '$' || c == '(')) {
            s_.escape = c == '$' ? 2 : 3;
            ++i_;
        } else if (step == 2 && (c == '@' || c == 'B')) {
            s_.twoByte = true;
            ++i_;
        } else if (step == 2 && c == '(') {
            s_.escape = 4;
            ++i_;
        } else if (step == 4 && c == 'D') {
            s_.twoByte = true;
            ++i_;
        } else {
            s_.twoByte = false;
            if (step == 3 && (c == 'B' || c == 'J')) ++i_;
        }
    }

    // The bytes up to the next ESC, or until a value of interest begins:
    // those the scanner would pass over without a change go at once.
    [[gnu::always_inline]] void ScanRun() {
        const auto* const base = reinterpret_cast<const unsigned char*>(data_);
        const auto* const limit = base + NextEscape(i_);
        const unsigned char* at = base + i_;
        Scanner scan = s_.scan;  // a copy of its own, which the compiler may keep in registers
        while ((at = scan.Skip(at, limit)) < limit) {
            again_ = false;
            scan.Feed(*at, *this);
            at += again_ ? 0 : 1;
            if (s_.look != kNothing) break;
        }
        s_.scan = scan;
        i_ = static_cast<std::size_t>(at - base);
    }

    // The byte at i_ of a value of interest: true when it is taken, false
    // when the byte now at i_ goes again where the search moved to (at last
    // to the scanner). Never takes a byte that ends the value.
    bool Search(char c) {
        const char lower = platform::AsciiLower(c);
        switch (s_.look) {
        case kValueStart:
            if (Quoted() && packframe::IsBlank(static_cast<unsigned char>(c))) return true;
            s_.look = s_.attribute == kUrl ? kPrefix : kMetaScan;
            s_.matched = 0;
            return false;
        case kPrefix:
            if (lower == kScheme[s_.matched]) {
                if (s_.matched == 0) holdStart_ = i_;
                if (++s_.matched == kScheme.size()) s_.look = kAuthority;
                return true;
            }
            Release();
            return false;
        case kAuthority:
            if (EndsAuthority(c)) {
                FinishUrl();
                return false;
            }
            if (!InAuthority(c) || Held() >= kMaxHeld) {
                Release();
                return false;
            }
            // The rest of the authority in this piece at once.
            for (++i_; i_ < n_ && InAuthority(data_[i_]) && Held() < kMaxHeld;) ++i_;
            return false;
        default:
            return SearchMeta(c, lower);
        }
    }

    // A META element's content attribute value: "url", blanks, '=', blanks
    // and perhaps a quote before the https:// URL.
    bool SearchMeta(char c, char lower) {
        if (IsValueEnd(c)) {
            s_.look = kNothing;
            return false;
        }
        const bool blank = packframe::IsBlank(static_cast<unsigned char>(c));
        switch (s_.look) {
        case kMetaScan:
            if (lower == "url"[s_.matched]) {
                if (++s_.matched == 3) s_.look = kMetaEquals;
            } else {
                s_.matched = lower == 'u' ? 1 : 0;
            }
            return true;
        case kMetaEquals:
            if (c == '=') {
                s_.look = kMetaAfterEquals;
                return true;
            }
            if (blank) return true;
            s_.look = kMetaScan;
            s_.matched = 0;
            return false;
        default:
            if (blank) return true;
            // "url='https://...'" inside the attribute's own quotes.
            s_.look = kPrefix;
            s_.matched = 0;
            return c == '"' || c == '\'';
        }
    }

    bool Quoted() const { return s_.scan.state() != packframe::ScanState::kValueUnquoted; }
    bool IsValueEnd(char c) const {
        switch (s_.scan.state()) {
        case packframe::ScanState::kValueDouble: return c == '"';
        case packframe::ScanState::kValueSingle: return c == '\'';
        default: return packframe::IsBlank(static_cast<unsigned char>(c)) || c == '>';
        }
    }

    // The next ESC at or after `from`: one search for every ESC passed.
    std::size_t NextEscape(std::size_t from) {
        if (!escKnown_ || escAt_ < from) {
            const void* p = std::memchr(data_ + from, kEscape, n_ - from);
            escAt_ = p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - data_) : n_;
            escKnown_ = true;
        }
        return escAt_;
    }

    std::size_t Held() const { return s_.pending.size() + (i_ - holdStart_); }

    void AfterUrl() {
        s_.look = s_.attribute == kMetaContent ? kMetaScan : kNothing;
        s_.matched = 0;
    }

    // The held bytes go on as they were: those of this piece are already
    // part of what passes.
    void Release() {
        if (!s_.pending.empty()) {
            scratch_.append(s_.pending);
            s_.pending.clear();
        }
        AfterUrl();
    }

    void FinishUrl() {
        std::string url = s_.pending;
        url.append(data_ + holdStart_, i_ - holdStart_);
        std::optional<HttpsUrl> read = ReadHttpsUrl(url);
        if (!read || read->length != url.size()) {
            Release();
            return;
        }
        if (!copying_) {
            scratch_.assign(data_, holdStart_);
            copying_ = true;
        } else {
            scratch_.append(data_ + mark_, holdStart_ - mark_);
        }
        scratch_.append(read->http);
        s_.pending.clear();
        mark_ = i_;
        if (read->NeedsMemory()) found_.push_back(std::move(read->origin));
        AfterUrl();
    }

    std::string_view Output() {
        const bool holding = (s_.look == kPrefix && s_.matched > 0) || s_.look == kAuthority;
        const std::size_t end = holding ? holdStart_ : n_;
        if (holding) s_.pending.append(data_ + holdStart_, n_ - holdStart_);
        if (!copying_) {
            if (!holding) return in_;
            scratch_.assign(data_, end);
            return scratch_;
        }
        scratch_.append(data_ + mark_, end - mark_);
        return scratch_;
    }

    State& s_;
    const char* const data_;
    const std::size_t n_;
    const std::string_view in_;
    std::string& scratch_;
    std::vector<HttpOrigin>& found_;
    bool copying_ = false;
    bool again_ = false;
    bool escKnown_ = false;
    std::size_t escAt_ = 0;
    std::size_t mark_ = 0;
    std::size_t holdStart_ = 0;
    std::size_t i_ = 0;
};

std::string_view HtmlLinkRewriter::Feed(std::string_view in, std::string& scratch, std::vector<HttpOrigin>& found) {
    return Pass(s_, in, scratch, found).Run();
}

std::string HtmlLinkRewriter::Finish() {
    std::string rest = std::move(s_.pending);
    s_ = State{};
    return rest;
}
