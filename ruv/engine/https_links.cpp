#include "ruv/engine/https_links.h"

#include <charconv>
#include <cstring>

#include "platform/text.h"

namespace {

constexpr std::string_view kScheme = "https://";
constexpr char kEscape = 0x1B;
// "https://", then "[" + address + "]" or a name (at most 255 bytes in
// all) and ":" with five digits: no URL of ours is longer.
constexpr std::size_t kMaxHeld = kScheme.size() + 255 + 6;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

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
        while (j < value.size() && IsBlank(value[j])) ++j;
        if (j == value.size() || value[j] != '=') continue;
        ++j;
        while (j < value.size() && IsBlank(value[j])) ++j;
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
    while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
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

// What the next byte of HTML belongs to.
enum Where : std::uint8_t {
    kText,
    kLessThan,       // after '<'
    kBang,           // after "<!"
    kBangDash,       // after "<!-"
    kComment,        // `matched`: the dashes just seen
    kSkipTag,        // an end tag or declaration, up to its '>'
    kTagName,
    kBeforeAttribute,
    kAttributeName,
    kAfterAttributeName,
    kBeforeValue,
    kValueStart,     // blanks that open a quoted value
    kValueRest,      // nothing more to find in this value
    kPrefix,         // `matched` bytes of "https://", held
    kAuthority,      // after "https://", held
    kMetaScan,       // a META content value: `matched` bytes of "url"
    kMetaEquals,     // after "url", blanks before '='
    kMetaAfterEquals,
    kRawText,        // SCRIPT or STYLE content
    kRawEnd,         // `matched` bytes of "/script" or "/style" after '<'
    kRawEndAfter,    // that name, whole: does the tag end it?
};

enum Attribute : std::uint8_t { kOther, kUrl, kMetaContent };
enum RawText : std::uint8_t { kNoRawText, kScript, kStyle };

constexpr std::string_view kRawEndNames[] = {"", "/script", "/style"};
constexpr std::string_view kUrlAttributes[] = {"href", "src", "action", "background", "data", "codebase"};

}  // namespace

std::string_view HtmlLinkRewriter::Feed(std::string_view in, std::string& scratch, std::vector<HttpOrigin>& found) {
    State& s = s_;
    const char* const data = in.data();
    const std::size_t n = in.size();

    // The output is `in` itself until something changes; from then on it
    // is `scratch` and in[mark, i) is what passes unchanged but is not
    // copied yet. Held bytes are s.pending (from earlier pieces) followed
    // by in[holdStart, i).
    bool copying = !s.pending.empty();
    if (copying) scratch.clear();
    std::size_t mark = 0;
    std::size_t holdStart = 0;

    // The next ESC at or after `from`: one search for every ESC passed.
    std::size_t escAt = 0;
    bool escKnown = false;
    auto nextEscape = [&](std::size_t from) {
        if (!escKnown || escAt < from) {
            const void* p = std::memchr(data + from, kEscape, n - from);
            escAt = p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - data) : n;
            escKnown = true;
        }
        return escAt;
    };
    // The next `c` or ESC at or after `from`, else n.
    auto find = [&](char c, std::size_t from) {
        std::size_t limit = nextEscape(from);
        const void* p = std::memchr(data + from, c, limit - from);
        return p != nullptr ? static_cast<std::size_t>(static_cast<const char*>(p) - data) : limit;
    };

    auto addName = [&](char c) {
        if (s.nameLength < sizeof s.name) s.name[s.nameLength] = platform::AsciiLower(c);
        if (s.nameLength <= sizeof s.name) ++s.nameLength;
    };
    auto nameIs = [&](std::string_view name) {
        return s.nameLength <= sizeof s.name && std::string_view(s.name, s.nameLength) == name;
    };
    auto endTag = [&] {
        s.where = s.rawText != kNoRawText ? kRawText : kText;
        s.matched = 0;
    };
    auto isValueEnd = [&](char c) { return s.quote != 0 ? c == s.quote : IsSpace(c) || c == '>'; };
    auto afterUrl = [&] {
        s.where = s.attribute == kMetaContent ? kMetaScan : kValueRest;
        s.matched = 0;
    };
    auto held = [&](std::size_t i) { return s.pending.size() + (i - holdStart); };
    // The held bytes go on as they were: those of this piece are already
    // part of what passes.
    auto release = [&] {
        if (!s.pending.empty()) {
            scratch.append(s.pending);
            s.pending.clear();
        }
        afterUrl();
    };
    auto finishUrl = [&](std::size_t i) {
        std::string url = s.pending;
        url.append(data + holdStart, i - holdStart);
        std::optional<HttpsUrl> read = ReadHttpsUrl(url);
        if (!read || read->length != url.size()) {
            release();
            return;
        }
        if (!copying) {
            scratch.assign(data, holdStart);
            copying = true;
        } else {
            scratch.append(data + mark, holdStart - mark);
        }
        scratch.append(read->http);
        s.pending.clear();
        mark = i;
        if (read->NeedsMemory()) found.push_back(std::move(read->origin));
        afterUrl();
    };

    std::size_t i = 0;
    while (i < n) {
        if (s.twoByte && s.escape == 0) {
            i = nextEscape(i);
            if (i == n) break;
        }
        const char c = data[i];
        if (s.escape != 0) {
            // ESC $ @, ESC $ B and ESC $ ( D open two-byte mode; any other
            // sequence ends it, as the Japanese pack's decoder takes them.
            std::uint8_t step = s.escape;
            s.escape = 0;
            if (step == 1 && (c == '$' || c == '(')) {
                s.escape = c == '$' ? 2 : 3;
                ++i;
            } else if (step == 2 && (c == '@' || c == 'B')) {
                s.twoByte = true;
                ++i;
            } else if (step == 2 && c == '(') {
                s.escape = 4;
                ++i;
            } else if (step == 4 && c == 'D') {
                s.twoByte = true;
                ++i;
            } else {
                s.twoByte = false;
                if (step == 3 && (c == 'B' || c == 'J')) ++i;
            }
            continue;
        }
        if (c == kEscape && s.where != kPrefix && s.where != kAuthority) {
            s.escape = 1;
            ++i;
            continue;
        }

        switch (s.where) {
        case kText:
            i = find('<', i);
            if (i < n && data[i] == '<') {
                s.where = kLessThan;
                ++i;
            }
            break;
        case kLessThan:
            if (IsLetter(c)) {
                s.where = kTagName;
                s.nameLength = 0;
                addName(c);
                ++i;
            } else if (c == '/') {
                s.where = kSkipTag;
                ++i;
            } else if (c == '!') {
                s.where = kBang;
                ++i;
            } else {
                s.where = kText;
            }
            break;
        case kBang:
            if (c == '-') {
                s.where = kBangDash;
                ++i;
            } else {
                s.where = kSkipTag;
            }
            break;
        case kBangDash:
            if (c == '-') {
                s.where = kComment;
                s.matched = 0;
                ++i;
            } else {
                s.where = kSkipTag;
            }
            break;
        case kComment:
            if (c == '-') {
                if (s.matched < 2) ++s.matched;
                ++i;
            } else if (c == '>' && s.matched == 2) {
                s.where = kText;
                ++i;
            } else {
                s.matched = 0;
                i = find('-', i + 1);
            }
            break;
        case kSkipTag:
            i = find('>', i);
            if (i < n && data[i] == '>') {
                s.where = kText;
                ++i;
            }
            break;
        case kTagName:
            if (IsSpace(c) || c == '/' || c == '>') {
                s.metaTag = nameIs("meta");
                s.rawText = nameIs("script") ? kScript : nameIs("style") ? kStyle : kNoRawText;
                if (c == '>') endTag();
                else s.where = kBeforeAttribute;
            } else {
                addName(c);
            }
            ++i;
            break;
        case kBeforeAttribute:
            if (c == '>') {
                endTag();
            } else if (!IsSpace(c) && c != '/') {
                s.where = kAttributeName;
                s.nameLength = 0;
                addName(c);
            }
            ++i;
            break;
        case kAttributeName:
            if (IsSpace(c) || c == '=') {
                s.attribute = kOther;
                for (std::string_view name : kUrlAttributes)
                    if (nameIs(name)) s.attribute = kUrl;
                if (s.metaTag && nameIs("content")) s.attribute = kMetaContent;
                s.where = c == '=' ? kBeforeValue : kAfterAttributeName;
            } else if (c == '>') {
                endTag();
            } else if (c == '/') {
                s.where = kBeforeAttribute;
            } else {
                addName(c);
            }
            ++i;
            break;
        case kAfterAttributeName:
            if (c == '=') {
                s.where = kBeforeValue;
                ++i;
            } else if (IsSpace(c)) {
                ++i;
            } else {
                s.where = kBeforeAttribute;
            }
            break;
        case kBeforeValue:
            if (c == '"' || c == '\'') {
                s.quote = c;
                s.where = kValueStart;
                ++i;
            } else if (c == '>') {
                endTag();
                ++i;
            } else if (IsSpace(c)) {
                ++i;
            } else {
                s.quote = 0;
                s.where = kValueStart;
            }
            break;
        case kValueStart:
            if (s.quote != 0 && IsSpace(c)) {
                ++i;
            } else if (s.attribute == kUrl) {
                s.where = kPrefix;
                s.matched = 0;
            } else {
                afterUrl();
            }
            break;
        case kValueRest:
            if (s.quote != 0) {
                i = find(s.quote, i);
                if (i < n && data[i] == s.quote) {
                    s.where = kBeforeAttribute;
                    ++i;
                }
            } else {
                if (c == '>') endTag();
                else if (IsSpace(c)) s.where = kBeforeAttribute;
                ++i;
            }
            break;
        case kPrefix:
            if (platform::AsciiLower(c) == kScheme[s.matched]) {
                if (s.matched == 0) holdStart = i;
                if (++s.matched == kScheme.size()) s.where = kAuthority;
                ++i;
            } else {
                release();
            }
            break;
        case kAuthority:
            if (EndsAuthority(c)) finishUrl(i);
            else if (InAuthority(c) && held(i) < kMaxHeld) ++i;
            else release();
            break;
        case kMetaScan:
            if (isValueEnd(c)) {
                s.where = kValueRest;
                break;
            }
            if (platform::AsciiLower(c) == "url"[s.matched]) {
                if (++s.matched == 3) s.where = kMetaEquals;
            } else {
                s.matched = platform::AsciiLower(c) == 'u' ? 1 : 0;
            }
            ++i;
            break;
        case kMetaEquals:
            if (isValueEnd(c)) {
                s.where = kValueRest;
            } else if (c == '=') {
                s.where = kMetaAfterEquals;
                ++i;
            } else if (IsSpace(c)) {
                ++i;
            } else {
                s.where = kMetaScan;
                s.matched = 0;
            }
            break;
        case kMetaAfterEquals:
            if (isValueEnd(c)) {
                s.where = kValueRest;
            } else if (IsSpace(c)) {
                ++i;
            } else {
                // "url='https://...'" inside the attribute's own quotes.
                if (c == '"' || c == '\'') ++i;
                s.where = kPrefix;
                s.matched = 0;
            }
            break;
        case kRawText:
            i = find('<', i);
            if (i < n && data[i] == '<') {
                s.where = kRawEnd;
                s.matched = 0;
                ++i;
            }
            break;
        case kRawEnd:
            if (platform::AsciiLower(c) == kRawEndNames[s.rawText][s.matched]) {
                if (++s.matched == kRawEndNames[s.rawText].size()) s.where = kRawEndAfter;
                ++i;
            } else {
                s.where = kRawText;
            }
            break;
        case kRawEndAfter:
            if (IsSpace(c) || c == '/' || c == '>') {
                s.rawText = kNoRawText;
                s.where = kSkipTag;
            } else {
                s.where = kRawText;
            }
            break;
        default:
            s.where = kText;
            break;
        }
    }

    const bool holding = (s.where == kPrefix && s.matched > 0) || s.where == kAuthority;
    const std::size_t end = holding ? holdStart : n;
    if (holding) s.pending.append(data + holdStart, n - holdStart);
    if (!copying) {
        if (!holding) return in;
        scratch.assign(data, end);
        return scratch;
    }
    scratch.append(data + mark, end - mark);
    return scratch;
}

std::string HtmlLinkRewriter::Finish() {
    std::string rest = std::move(s_.pending);
    s_ = State{};
    return rest;
}
