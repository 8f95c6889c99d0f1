/*
 * Collects a browser's request line from chunks, splits its absolute URL into method, host, port
 * and path, and writes the line that goes upstream. Take runs until it reports Complete;
 * ParseRequestLine then works on the full line, and RewriteRequestLine on the target it returns.
 * Input that does not fit or parse yields no target, never a shortened one.
 */
#include "ruv/engine/request_line.h"

RequestLineReader::Progress RequestLineReader::Take(std::span<const char> chunk) {
    // Nothing is used after completion, so the whole chunk stays with the caller.
    if (complete_) return {State::Complete, 0};
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        line_[length_++] = chunk[i];
        if (chunk[i] == '\n') {
            // A line of the full 2048 bytes puts this zero at index 2048, so line_ needs one
            // element more than the room.
            line_[length_] = 0;
            complete_ = true;
            return {State::Complete, i + 1};
        }
        // 2047 bytes and a '\n' still fit; the 2048th byte without one does not.
        if (length_ == kRequestLineRoom) return {State::TooLong, i + 1};
    }
    return {State::NeedMore, chunk.size()};
}

namespace {
std::string_view WithoutLineEnd(std::string_view s) {
    // The '\n' must go first to expose the '\r'; a bare '\n' is accepted too.
    if (s.ends_with('\n')) s.remove_suffix(1);
    if (s.ends_with('\r')) s.remove_suffix(1);
    return s;
}
}  // namespace

namespace {
const MethodRow* FindMethod(std::span<const MethodRow> table, std::string_view line) {
    // The first match wins, so order matters if one prefix begins another.
    for (const MethodRow& row : table)
        if (line.starts_with(row.prefix)) return &row;
    return nullptr;
}
}  // namespace

std::optional<RequestTarget> ParseRequestLine(std::string_view line, bool acceptHttps) {
    RequestTarget target;
    target.method = FindMethod(methodTable, line);
    if (target.method == nullptr && acceptHttps) {
        target.method = FindMethod(httpsMethodTable, line);
        target.https = target.method != nullptr;
    }
    if (target.method == nullptr) return std::nullopt;
    // A zero byte would cut host or path short of what the browser sent.
    if (line.find('\0') != std::string_view::npos) return std::nullopt;

    std::string_view url = WithoutLineEnd(line.substr(target.method->prefix.size()));
    url = url.substr(0, url.find(' '));
    std::size_t slash = url.find('/');
    std::string_view hostPart = url.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
    // An IPv6 address keeps its brackets; its own colons are no port.
    const std::size_t close = hostPart.starts_with('[') ? hostPart.find(']') : std::string_view::npos;
    // For "[::1]:81" the bracket closes at 4 and the search finds the colon at 5; from 0 it would
    // stop at 1.
    std::size_t colon = hostPart.find(':', close == std::string_view::npos ? 0 : close);
    std::string_view host = hostPart.substr(0, colon);
    std::string_view defaultPort = target.https ? "443" : "80";
    std::string_view port = colon == std::string_view::npos ? defaultPort : hostPart.substr(colon + 1);

    if (host.empty() || port.empty()) return std::nullopt;
    if (host.size() > kHostRoom || port.size() > kPortRoom || path.size() > kPathRoom) return std::nullopt;
    target.host = host;
    target.port = port;
    target.path = path;
    return target;
}

bool IsLocalHost(std::string_view host) { return host.starts_with(kLocalHostPrefix); }

std::string RewriteRequestLine(const RequestTarget& target, bool viaProxy) {
    std::string out;
    if (viaProxy) {
        // A proxy gets the absolute URL, with the port written out even when it is the default.
        out.append(target.method->prefix).append(target.host).append(":").append(target.port);
    } else {
        out.append(target.method->replacement);
    }
    out.append(target.path).append(" HTTP/1.0\r\n");
    return out;
}

std::optional<std::uint16_t> PortNumber(std::string_view text) {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        ++digits;
        // Checked per digit, so value stays below 655360 and cannot overflow. "80x" gives 80;
        // "65536", "0" and "" give none.
        if (value > 65535) return std::nullopt;
    }
    if (digits == 0 || value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}
