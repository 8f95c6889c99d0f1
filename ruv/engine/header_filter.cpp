#include "ruv/engine/header_filter.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/text.h"

namespace {
using platform::StartsWithNoCase;

// The spellings of Content-Length and Content-Type whose lines the filter
// changes; other spellings go on as the upstream wrote them.
constexpr std::array<std::string_view, 2> kLengthForms{"Content-Length: ", "Content-length: "};
constexpr std::array<std::string_view, 2> kTypeForms{"Content-Type: ", "Content-type: "};
constexpr std::size_t kTypeName = 14;  // "Content-Type: "
// Field names matched in any spelling.
constexpr std::string_view kAnyLength = "content-length:";
constexpr std::string_view kAnyType = "content-type:";
constexpr std::string_view kAnyEncoding = "content-encoding:";
constexpr std::string_view kAnyTransfer = "transfer-encoding:";
constexpr std::string_view kAnyLocation = "location:";
constexpr std::string_view kAnyHsts = "strict-transport-security:";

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

std::string_view Trim(std::string_view s) {
    while (!s.empty() && platform::IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (platform::IsBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// The value of a Content-Length: digits between optional blanks, up to the
// line end, no larger than a 32-bit length. Nothing for anything else, so a
// length that cannot be trusted is never announced.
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

// What a line is by its name (and, for Content-Type, its media type); a
// Content-Encoding counts as one until its whole value is known.
LineKind KindOf(std::string_view line) {
    if (StartsWithAny(line, kTypeForms)) {
        std::string_view type = line.substr(kTypeName);
        if (type.starts_with("text/html")) return LineKind::HtmlType;
        if (type.starts_with("text/plain")) return LineKind::PlainType;
        return LineKind::OtherType;
    }
    if (StartsWithNoCase(line, kAnyType)) return LineKind::UnreadType;
    if (StartsWithNoCase(line, kAnyLength)) return LineKind::Length;
    if (StartsWithNoCase(line, kAnyEncoding)) return LineKind::Encoding;
    if (StartsWithNoCase(line, kAnyTransfer)) return LineKind::Transfer;
    if (StartsWithNoCase(line, kAnyLocation)) return LineKind::Location;
    if (StartsWithNoCase(line, kAnyHsts)) return LineKind::StrictTransportSecurity;
    return LineKind::Other;
}
}  // namespace

HeaderProgress HeaderFilter::Take(std::span<const char> chunk, ResponseState& r, bool convertPlainText) {
    convertPlain_ = convertPlainText;
    for (std::size_t p = 0; p < chunk.size(); ++p) {
        const char c = chunk[p];
        if (c != '\n' && r.lineLength >= kPieceMax) {
            r.line[r.lineLength] = 0;
            std::string_view piece(r.line, static_cast<std::size_t>(r.lineLength));
            r.lineLength = 0;
            if (!Piece(piece, r)) return {false, p};
        }
        r.line[r.lineLength] = c;
        if (c != '\n') {
            ++r.lineLength;
            continue;
        }
        r.line[r.lineLength + 1] = 0;
        std::string_view line(r.line, static_cast<std::size_t>(r.lineLength) + 1);
        r.lineLength = 0;
        if (longLine_ != LongLine::None) {
            if (!Piece(line, r)) return {false, p + 1};
            // The over-long line has ended: now its whole value is known.
            if (longLine_ == LongLine::Hold) held_.items.back().kind = Record(longKind_, longText_);
            longText_.clear();
            longLine_ = LongLine::None;
            continue;
        }
        if (line == "\r\n" || line == "\n") {
            if (!Hold(line, LineKind::Other)) return {false, p + 1};
            r.inHeader = 0;
            return {true, p + 1};
        }
        if (!Line(line, true, r)) return {false, p + 1};
    }
    return {true, chunk.size()};
}

// A piece of an over-long line: the first decides for all of them.
bool HeaderFilter::Piece(std::string_view piece, ResponseState& r) {
    switch (longLine_) {
    case LongLine::None: return Line(piece, false, r);
    case LongLine::Hold: longText_.append(piece); return Hold(piece, longKind_);
    case LongLine::Drop: return true;
    }
    return true;
}

// Handles a complete line (`whole`) or the first piece of a long one.
bool HeaderFilter::Line(std::string_view line, bool whole, ResponseState& r) {
    if (StartsWithAny(line, kLengthForms)) {
        // A length whose line was too long to read whole is not known.
        std::optional<std::int32_t> value = whole ? LengthValue(line.substr(kLengthForms[0].size())) : std::nullopt;
        r.contentLength = facts_.announced = value.value_or(0);
        facts_.lengthSeen = value.has_value();
        facts_.length = value.value_or(-1);
        if (!whole) longLine_ = LongLine::Drop;
        return true;
    }
    const LineKind kind = KindOf(line);
    if (kind == LineKind::Length) {
        // Held as it is; the browser reads it, and so does the end rule.
        std::optional<std::int32_t> value = whole ? LengthValue(line.substr(kAnyLength.size())) : std::nullopt;
        facts_.length = value.value_or(-1);
    } else if (kind == LineKind::HtmlType || kind == LineKind::PlainType || kind == LineKind::OtherType) {
        if (!TypeLine(kind)) return false;
    } else if (kind == LineKind::Encoding && (!whole || !IsIdentity(line.substr(kAnyEncoding.size())))) {
        facts_.encoded = true;
    }
    if (whole) return Hold(line, Record(kind, line));
    longLine_ = LongLine::Hold;
    longKind_ = kind;
    longText_.assign(line);
    return Hold(line, kind);
}

bool HeaderFilter::TypeLine(LineKind kind) {
    if (kind == LineKind::HtmlType) {
        facts_.typeMode = CONTENT_HTML;
        Log(kHtmlMarker);
    } else if (kind == LineKind::PlainType) {
        if (convertPlain_) facts_.typeMode = CONTENT_PLAIN;
        Log(kPlainMarker);
    }
    // A body relayed unchanged keeps the length the upstream announced, in
    // front of its Content-Type, where the browser has always found it.
    if (facts_.Mode() != CONTENT_RAW || !facts_.lengthSeen) return true;
    char length[32];
    int n = std::snprintf(length, sizeof length, "Content-Length: %d\r\n", static_cast<int>(facts_.announced));
    return Hold({length, static_cast<std::size_t>(n)}, LineKind::Length);
}

// Learns what a held line says of the body, from its whole text; returns
// its kind, now that its value is known.
LineKind HeaderFilter::Record(LineKind kind, std::string_view line) {
    if (std::exchange(firstLine_, false)) facts_.status = StatusCode(line);
    switch (kind) {
    case LineKind::HtmlType:
    case LineKind::PlainType: facts_.textType = std::string(Trim(line.substr(kTypeName))); break;
    case LineKind::Encoding:
        if (IsIdentity(line.substr(kAnyEncoding.size()))) return LineKind::Other;
        ++facts_.codings;
        facts_.coding = std::string(Trim(line.substr(kAnyEncoding.size())));
        break;
    case LineKind::Transfer:
        ++facts_.transfers;
        facts_.transfer = std::string(Trim(line.substr(kAnyTransfer.size())));
        break;
    default: break;
    }
    return kind;
}

// Holds the bytes of a line (or the next piece of one). A header past the
// room fails, with nothing sent.
bool HeaderFilter::Hold(std::string_view bytes, LineKind kind) {
    auto& items = held_.items;
    if (!items.empty() && items.back().log == nullptr && !items.back().bytes.ends_with('\n')) {
        items.back().bytes.append(bytes);
        items.back().kind = kind;
    } else {
        items.push_back({std::string(bytes), kind});
    }
    held_.size += bytes.size();
    if (held_.size <= HeldHeader::kRoom) return true;
    held_.tooLarge = true;
    return false;
}

Framing HeaderFacts::BodyFraming() const {
    if (transfers == 0) return length >= 0 ? Framing::Length : Framing::UntilClose;
    return transfers == 1 && platform::EqualsNoCase(transfer, "chunked") ? Framing::Chunked : Framing::Unknown;
}

std::string AsHtmlType(std::string_view plainTypeLine) {
    // "Content-Type: " + "text/plain" + parameters and line end
    return std::string(plainTypeLine.substr(0, kTypeName)) + "text/html" + std::string(plainTypeLine.substr(24));
}

std::string_view FieldValue(std::string_view line) {
    std::string_view value = platform::TrimBlanks(line.substr(line.find(':') + 1));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    return value;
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
