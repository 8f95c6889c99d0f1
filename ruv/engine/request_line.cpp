#include "ruv/engine/request_line.h"

#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>

#include "platform/text.h"
#include "ruv/engine/host_name.h"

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

namespace {
// The URL library reads ASCII only; a raw UTF-8 host is given to it
// percent-encoded, which the host's normalization undoes.
std::string EscapedForParsing(std::string_view authority) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : authority) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

ParsedRequestLine Bad(std::string why) { return {LineVerdict::BadRequest, {}, std::move(why)}; }
}  // namespace

ParsedRequestLine ParseRequestLine(std::string_view line, bool acceptHttps) {
    ParsedRequestLine parsed;
    RequestTarget& target = parsed.target;
    target.method = FindMethod(methodTable, line);
    if (target.method == nullptr && acceptHttps) {
        target.method = FindMethod(httpsMethodTable, line);
        target.https = target.method != nullptr;
    }
    if (target.method == nullptr) return parsed;

    const std::string_view body = WithoutLineEnd(line);
    for (char c : body)
        if (IsForbiddenControl(static_cast<unsigned char>(c))) return Bad("The request line holds a control character.");

    std::string_view url = body.substr(target.method->prefix.size());
    const std::size_t blank = url.find(' ');
    if (blank != std::string_view::npos) target.versioned = url.substr(blank + 1).starts_with("HTTP/");
    url = url.substr(0, blank);
    const std::size_t authorityEnd = url.find_first_of("/?#");
    const std::string_view authorityText = url.substr(0, authorityEnd);
    std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
    path = path.substr(0, path.find('#'));  // a fragment is the browser's alone

    if (authorityText.empty()) return parsed;
    const std::string escaped = EscapedForParsing(authorityText);
    boost::system::result<boost::urls::authority_view> authority = boost::urls::parse_authority(escaped);
    if (!authority) return Bad("The address of the request is not a valid URL.");
    if (authority->has_userinfo()) return Bad("The address of the request names a user; Ruv does not pass one on.");
    if (authority->has_port() && authority->port().empty()) return parsed;
    const std::string_view port = authority->has_port() ? std::string_view(authority->port())
                                                        : std::string_view(target.https ? "443" : "80");
    const std::string_view rawHost = authorityText.substr(0, authorityText.size() - (authority->has_port() ? port.size() + 1 : 0));
    if (rawHost.empty()) return parsed;
    if (rawHost.size() > kHostRoom || port.size() > kPortRoom) return parsed;

    switch (authority->host_type()) {
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
        target.host = platform::AsciiLowered(authority->encoded_host());
        break;
    case boost::urls::host_type::name:
        if (std::optional<std::string> host = NormalizeHost(rawHost)) {
            target.host = std::move(*host);
            break;
        }
        [[fallthrough]];
    default:
        return Bad("The host of the request is no valid name or address.");
    }

    std::string fullPath;
    if (!path.starts_with('/')) fullPath.push_back('/');
    fullPath.append(path);
    if (fullPath.size() > kPathRoom) return parsed;
    target.rawHost = rawHost;
    target.port = port;
    target.path = std::move(fullPath);
    parsed.verdict = LineVerdict::Accepted;
    return parsed;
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
