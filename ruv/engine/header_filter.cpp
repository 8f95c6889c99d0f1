#include "ruv/engine/header_filter.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/text.h"

namespace {
using platform::StartsWithNoCase;

constexpr std::array<std::string_view, 2> kLengthForms{"Content-Length: ", "Content-length: "};
constexpr std::array<std::string_view, 2> kTypeForms{"Content-Type: ", "Content-type: "};
// Header names matched in any spelling, for the mends the filter makes.
constexpr std::string_view kAnyLength = "content-length:";
constexpr std::string_view kAnyEncoding = "content-encoding:";
constexpr std::string_view kAnyTransfer = "transfer-encoding:";

constexpr char kHtmlMarker[] = "*** HTML ***\n";
constexpr char kPlainMarker[] = "*** PLAIN ***\n";

// The longest piece `line` keeps without its '\n': the '\n' and the
// terminating zero still fit behind it.
constexpr std::int32_t kPieceMax = RESPONSE_LINE_ROOM - 2;

bool StartsWithAny(std::string_view s, std::span<const std::string_view> forms) {
    for (std::string_view f : forms)
        if (s.starts_with(f)) return true;
    return false;
}


bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (IsBlank(s.front()))) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// The value of a length line's text: digits between optional blanks, up to
// the line end, no larger than a 32-bit length. Nothing for anything else,
// so a length that cannot be trusted is never announced.
std::optional<std::int32_t> LengthValue(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

bool IsIdentity(std::string_view value) {
    value = Trim(value);
    if (value.empty()) return true;
    return value.size() == 8 && StartsWithNoCase(value, "identity");
}

class Filter {
public:
    Filter(ResponseState& r, RelayTrack& t, bool convertPlain, HeaderOutput& out)
        : r_(r), t_(t), convertPlain_(convertPlain), out_(out) {}

    HeaderProgress Take(std::span<const char> chunk) {
        for (std::size_t p = 0; p < chunk.size(); ++p) {
            const char c = chunk[p];
            if (c != '\n' && r_.lineLength >= kPieceMax) {
                r_.line[r_.lineLength] = 0;
                std::string_view piece(r_.line, static_cast<std::size_t>(r_.lineLength));
                r_.lineLength = 0;
                if (!Piece(piece)) return {false, p};
            }
            r_.line[r_.lineLength] = c;
            if (c != '\n') {
                ++r_.lineLength;
                continue;
            }
            r_.line[r_.lineLength + 1] = 0;
            std::string_view line(r_.line, static_cast<std::size_t>(r_.lineLength) + 1);
            r_.lineLength = 0;
            if (t_.longLine != RelayTrack::LongLine::None) {
                if (!Piece(line)) return {false, p + 1};
                t_.longLine = RelayTrack::LongLine::None;
                continue;
            }
            if (line == "\r\n" || line == "\n") {
                if (!out_.Append(line) || !out_.Push()) return {false, p + 1};
                r_.inHeader = 0;
                return {true, p + 1};
            }
            if (!Line(line, true)) return {false, p + 1};
        }
        return {true, chunk.size()};
    }

private:
    // A piece of an over-long line: the first decides for all of them.
    bool Piece(std::string_view piece) {
        switch (t_.longLine) {
        case RelayTrack::LongLine::None: return Line(piece, false);
        case RelayTrack::LongLine::Forward: return out_.Append(piece);
        case RelayTrack::LongLine::Drop: return true;
        }
        return true;
    }

    // Handles a complete line (`whole`) or the first piece of a long one.
    bool Line(std::string_view line, bool whole) {
        auto goesOn = [&](RelayTrack::LongLine how) {
            if (!whole) t_.longLine = how;
        };
        if (StartsWithAny(line, kLengthForms)) {
            // A length whose line was too long to read whole is not known.
            std::optional<std::int32_t> value = whole ? LengthValue(line.substr(16)) : std::nullopt;
            r_.contentLength = value.value_or(0);
            t_.lengthSeen = value.has_value();
            t_.bodyLength = value.value_or(-1);
            goesOn(RelayTrack::LongLine::Drop);
            return true;
        }
        if (StartsWithNoCase(line, kAnyLength)) {
            // Forwarded as it is; the browser reads it, and so does the end rule.
            std::optional<std::int32_t> value = whole ? LengthValue(line.substr(kAnyLength.size())) : std::nullopt;
            t_.bodyLength = value.value_or(-1);
        } else if (StartsWithAny(line, kTypeForms)) {
            if (!TypeLine(line.substr(14))) return false;
        } else if (StartsWithNoCase(line, kAnyEncoding)) {
            if (!whole || !IsIdentity(line.substr(kAnyEncoding.size()))) {
                t_.encoded = true;
                r_.mode = CONTENT_RAW;
            }
        }
        goesOn(RelayTrack::LongLine::Forward);
        return out_.Append(line);
    }

    bool TypeLine(std::string_view value) {
        if (value.starts_with("text/html")) {
            t_.typeMode = CONTENT_HTML;
            if (!t_.encoded) r_.mode = CONTENT_HTML;
            out_.Log(kHtmlMarker);
        } else if (value.starts_with("text/plain")) {
            if (convertPlain_) t_.typeMode = CONTENT_PLAIN;
            if (convertPlain_ && !t_.encoded) r_.mode = CONTENT_PLAIN;
            out_.Log(kPlainMarker);
        }
        if (r_.mode != CONTENT_RAW || !t_.lengthSeen) return true;
        char length[32];
        int n = std::snprintf(length, sizeof length, "Content-Length: %d\r\n", static_cast<int>(r_.contentLength));
        return out_.Append({length, static_cast<std::size_t>(n)});
    }

    ResponseState& r_;
    RelayTrack& t_;
    const bool convertPlain_;
    HeaderOutput& out_;
};
}  // namespace

LineFacts ClassifyLine(std::string_view line) {
    auto after = [&](std::size_t n) { return Trim(line.substr(n)); };
    if (StartsWithAny(line, kTypeForms)) {
        std::string_view value = line.substr(14);
        if (value.starts_with("text/plain")) return {LineKind::PlainType, after(14)};
        if (value.starts_with("text/html")) return {LineKind::HtmlType, after(14)};
        return {LineKind::Other, {}};
    }
    if (StartsWithNoCase(line, kAnyLength)) return {LineKind::Length, after(kAnyLength.size())};
    if (StartsWithNoCase(line, kAnyEncoding)) {
        if (IsIdentity(line.substr(kAnyEncoding.size()))) return {LineKind::Other, {}};
        return {LineKind::Encoding, after(kAnyEncoding.size())};
    }
    if (StartsWithNoCase(line, kAnyTransfer)) return {LineKind::Transfer, after(kAnyTransfer.size())};
    return {LineKind::Other, {}};
}

bool IsTypeLine(std::string_view line) { return StartsWithAny(line, kTypeForms); }

std::string AsHtmlType(std::string_view plainTypeLine) {
    // "Content-Type: " + "text/plain" + parameters and line end
    return std::string(plainTypeLine.substr(0, 14)) + "text/html" + std::string(plainTypeLine.substr(24));
}

HeaderProgress FilterHeader(std::span<const char> chunk, ResponseState& response, RelayTrack& track,
                            bool convertPlainText, HeaderOutput& out) {
    return Filter(response, track, convertPlainText, out).Take(chunk);
}

std::optional<std::string> WithoutSecure(std::string_view line) {
    constexpr std::string_view kName = "set-cookie:";
    if (!platform::StartsWithNoCase(line, kName)) return std::nullopt;
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    std::string out;
    bool removed = false;
    std::size_t at = 0;
    // The first piece is the cookie itself; only the attributes after it go.
    for (std::size_t semi = line.find(';'); at < end; semi = line.find(';', at)) {
        const std::size_t stop = semi == std::string_view::npos || semi > end ? end : semi;
        std::string_view piece = line.substr(at, stop - at);
        if (at != 0 && platform::EqualsNoCase(Trim(piece), "secure")) {
            removed = true;
        } else {
            if (at != 0) out += ';';
            out.append(piece);
        }
        at = stop + 1;
    }
    if (!removed) return std::nullopt;
    out.append(line.substr(end));
    return out;
}

int StatusCode(std::string_view line) {
    if (!line.starts_with("HTTP/")) return 0;
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    return code;
}
