// The response header filter, apart from any socket.
//
// It takes the upstream's header bytes one at a time into ResponseState.line
// and handles each complete line: the empty line ends the header (it goes out
// with everything collected before it); "Content-Length: " and
// "Content-length: " lines are dropped; a "Content-Type: " or "Content-type: "
// line decides the body's ContentMode and, for a body relayed unchanged, gets
// the upstream's length put back in front of it when that length came first;
// every other line goes out unchanged. A line longer than `line` holds goes on
// in pieces, all treated as its first piece was.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ruv/engine/relay.h"
#include "ruv_records.h"

// Where the filter's output goes: the browser's RuvBuf in the relay, a
// string in tests and in the fuzzer. Each call reports success.
class HeaderOutput {
public:
    virtual ~HeaderOutput() = default;
    virtual bool Append(std::string_view bytes) = 0;  // at most 516 bytes at once
    virtual bool Push() = 0;                          // sends what was appended
    virtual void Log(const char* marker) = 0;         // a debug log marker
};

struct HeaderProgress {
    bool ok;           // false: the output failed; the response is over
    std::size_t used;  // bytes of the chunk that belonged to the header
};

// Filters the header bytes at the start of `chunk`. When the empty line has
// come, inHeader is 0 and the chunk's bytes after `used` are body bytes.
HeaderProgress FilterHeader(std::span<const char> chunk, ResponseState& response, RelayTrack& track,
                            bool convertPlainText, HeaderOutput& out);

// What the relay needs to know of a header line as the filter put it out
// (the lines are held until the header ends, so a later line can still
// change an earlier one's fate).
enum class LineKind {
    Other,
    Length,     // a length line in any spelling (or one the filter put back)
    Encoding,   // a Content-Encoding other than identity
    Transfer,   // a Transfer-Encoding
    HtmlType,   // a type line that makes the body HTML
    PlainType,  // a type line that makes the body plain text
};
struct LineFacts {
    LineKind kind;
    std::string_view value;  // the trimmed value (for the types: after the name)
};
LineFacts ClassifyLine(std::string_view line);

// A type line in one of the two recognised forms, whatever its type.
bool IsTypeLine(std::string_view line);

// A PlainType line with the type text/html, its parameters kept: a
// converted plain-text body is HTML.
std::string AsHtmlType(std::string_view plainTypeLine);

// A Set-Cookie line (name in any case) without its Secure attributes: a
// browser would never send such a cookie back over the http:// URL it sees.
// None when the line is no Set-Cookie or has no Secure attribute.
std::optional<std::string> WithoutSecure(std::string_view line);

// The status code of a status line "HTTP/x.y NNN ...", or 0.
int StatusCode(std::string_view line);
