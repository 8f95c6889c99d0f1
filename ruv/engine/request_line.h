// The browser's request line, apart from any socket: assembled from the
// chunks it arrives in, matched against the accepted methods, split into
// host, port and path, and rewritten for the upstream.
//
// How a line is read: the method prefix of methodTable, then the URL up to
// the first blank (or the line end when there is no version), then the
// version, which is always replaced by HTTP/1.0. Within the URL the
// authority runs to the first "/", "?" or "#" and is parsed by the URL
// library (RFC 3986): a user part, a host that is no valid name or address
// literal, or a port with anything but digits makes the line a bad request,
// and so does a control byte anywhere before the line end. The host becomes
// its normalized form (lower case, IDNA A-label for a name that is not
// ASCII, raw or percent-encoded). What follows the authority is the path,
// passed on byte for byte as the browser sent it ("/" when there is none,
// and "/" put before a bare query); a fragment is never sent. Without a port
// the port is "80". Empty or over-long parts refuse the line without a word,
// as a line that names no accepted method does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One accepted request-line prefix and what a direct request writes instead.
struct MethodRow {
    std::string_view prefix;
    std::string_view replacement;
};

// Searched in this order; byte for byte and case-sensitive.
inline constexpr std::array<MethodRow, 3> methodTable{{
    {"GET http://", "GET "},
    {"HEAD http://", "HEAD "},
    {"POST http://", "POST "},
}};

// The same methods for https:// URLs, accepted only where Ruv fetches
// https:// origins itself; their port, when the URL names none, is 443.
inline constexpr std::array<MethodRow, 3> httpsMethodTable{{
    {"GET https://", "GET "},
    {"HEAD https://", "HEAD "},
    {"POST https://", "POST "},
}};

// A tunnel request, which Ruv does not make.
constexpr std::string_view kConnectPrefix = "CONNECT ";

// The room the rest of the system gives each part.
constexpr std::size_t kRequestLineRoom = 2048;  // bytes, the final '\n' included
constexpr std::size_t kHostRoom = 255;          // bytes, terminator excluded
constexpr std::size_t kPortRoom = 7;
constexpr std::size_t kPathRoom = 2048;

// A request for this machine itself: the host text begins with these bytes.
constexpr std::string_view kLocalHostPrefix = "localhost";

// Collects one request line from successive chunks.
class RequestLineReader {
public:
    enum class State { NeedMore, Complete, TooLong };
    struct Progress {
        State state;
        std::size_t used;  // bytes of the chunk taken into the line
    };

    // Takes the chunk's bytes up to and including the first '\n'. Once the
    // line is Complete, the chunk's bytes after `used` are the rest.
    Progress Take(std::span<const char> chunk);

    // The line with its '\n' (valid once Complete).
    std::string_view line() const { return {line_.data(), length_}; }

private:
    std::array<char, kRequestLineRoom + 1> line_{};  // with a terminating zero
    std::size_t length_ = 0;
    bool complete_ = false;
};

struct RequestTarget {
    const MethodRow* method = nullptr;
    bool https = false;  // the method came from httpsMethodTable
    std::string host;     // normalized: what is connected, checked and sent on
    std::string rawHost;  // as the URL wrote it (the "localhost" test looks at this)
    std::string port;     // digits only
    std::string path;
    bool versioned = false;  // the line names an HTTP version: header lines follow
};

// What a complete line is: a request to serve, one to close without a word
// (a method or scheme Ruv does not take, an empty or over-long part), or a
// bad request that gets the 400 page.
enum class LineVerdict { Accepted, Refused, BadRequest };
struct ParsedRequestLine {
    LineVerdict verdict = LineVerdict::Refused;
    RequestTarget target;  // valid when Accepted
    std::string why;       // for BadRequest: what was wrong, for the page
};

// Splits a complete line. https:// URLs are taken only when `acceptHttps`
// is set.
ParsedRequestLine ParseRequestLine(std::string_view line, bool acceptHttps = false);

// True for a control byte that may stand in no request line or header line
// (every C0 byte but the tab; CR and LF only as the line end).
constexpr bool IsForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t'; }

bool IsLocalHost(std::string_view host);

// A line that asks Ruv itself, as a web server, for a path ("GET /..." or
// "HEAD /..."): its target is in origin-form, where a client that uses Ruv
// as its proxy sends the absolute-form (RFC 9112, section 3.2.2).
constexpr bool IsVisitLine(std::string_view line) {
    return line.starts_with("GET /") || line.starts_with("HEAD /");
}

// The line the upstream receives: "METHOD /path HTTP/1.0\r\n" for the origin
// server, "METHOD http://host:port/path HTTP/1.0\r\n" for an upstream proxy
// (an origin reached over TLS always gets the first form, since even through
// an upstream proxy it is spoken to inside a tunnel).
std::string RewriteRequestLine(const RequestTarget& target, bool viaProxy);

// The port a port text names: its leading decimal digits, which must come to
// 1 to 65535. Nothing otherwise (no digits, 0, or too large).
std::optional<std::uint16_t> PortNumber(std::string_view text);
