// The response header filter, apart from any socket and from the relay.
//
// It takes the upstream's header bytes one at a time into ResponseState.line
// and decides each complete line's fate once, when it has read it:
// - the empty line ends the header;
// - a Content-Length header field spelled "Content-Length: " or
//   "Content-length: " is dropped, since a converted body has another
//   message body length (one relayed unchanged gets it back, below);
// - a Content-Type header field spelled "Content-Type: " or "Content-type: "
//   decides the body's treatment and, for a body relayed unchanged, gets the
//   upstream's Content-Length put back in front of it when that came first;
// - every other line is held unchanged.
// The lines are held, each with its kind, until the header ends, since a
// later line can still change an earlier one's fate; what the header says of
// the body is kept in HeaderFacts, so nobody reads a line again to learn it.
// A line longer than `line` holds goes on in pieces, all treated as its first
// piece was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruv_records.h"

// What a held line is to the relay.
enum class LineKind : std::uint8_t {
    Other,
    Length,     // a Content-Length in a spelling the filter leaves, or one it put back
    Encoding,   // a Content-Encoding naming a content coding other than identity
    Transfer,   // a Transfer-Encoding
    HtmlType,   // a Content-Type that makes the body HTML
    PlainType,  // a Content-Type that makes the body plain text
    OtherType,  // a Content-Type of any other media type
    UnreadType, // a Content-Type in a spelling the filter does not read
    Location,
    StrictTransportSecurity,
};

// The header as the filter put it out, not yet sent: the browser receives
// the same bytes, only later. A header past kRoom is none Ruv waits for:
// the browser gets a 502 page instead.
struct HeldHeader {
    static constexpr std::size_t kRoom = 64 * 1024;
    struct Item {
        std::string bytes;                // one line (or a debug-log marker's place)
        LineKind kind = LineKind::Other;  // what the line is, as its name and whole value say
        const char* log = nullptr;        // the marker, for a log item
    };
    std::vector<Item> items;
    std::size_t size = 0;
    bool tooLarge = false;  // past kRoom: nothing of it is sent

    void Clear() {
        items.clear();
        size = 0;
    }
};

// What ends the message body, as the header says (RFC 9112 section 6.3).
enum class Framing : std::uint8_t {
    UntilClose,  // neither a Content-Length nor a Transfer-Encoding
    Length,      // the Content-Length's value
    Chunked,     // Transfer-Encoding: chunked, alone
    Unknown,     // a transfer coding Ruv does not undo
};

// What the header says of the body, as the filter read it.
struct HeaderFacts {
    int status = 0;  // of the first line held; 0 when it is no status line
    // What the last Content-Type of text/html or text/plain makes of the
    // body, whatever its content coding (plain text only when converted).
    ContentMode typeMode = CONTENT_RAW;
    // The value of that last Content-Type, for its charset parameter.
    std::optional<std::string> textType;
    // A Content-Encoding other than identity came, or one too long to read
    // whole: a pack would garble the body as it comes.
    bool encoded = false;
    int codings = 0;     // Content-Encoding header fields naming a content coding
    std::string coding;  // the last one's value
    int transfers = 0;   // Transfer-Encoding header fields
    std::string transfer;
    // The message body length the upstream announced (the last
    // Content-Length in any spelling), or -1 when unknown.
    std::int32_t length = -1;
    // The last Content-Length spelled in one of the two forms read had a
    // valid value, `announced`: put back, it tells the truth.
    bool lengthSeen = false;
    std::int32_t announced = 0;

    // The body's treatment as the header alone decides it.
    ContentMode Mode() const { return encoded ? CONTENT_RAW : typeMode; }
    Framing BodyFraming() const;
};

struct HeaderProgress {
    bool ok;           // false: the header outgrew HeldHeader::kRoom
    std::size_t used;  // bytes of the chunk that belonged to the header
};

class HeaderFilter {
public:
    // Filters the header bytes at the start of `chunk`. When the empty line
    // has come, response.inHeader is 0 and the chunk's bytes after `used`
    // are body bytes. `convertPlainText`: text/plain bodies are converted.
    HeaderProgress Take(std::span<const char> chunk, ResponseState& response, bool convertPlainText);

    const HeaderFacts& facts() const { return facts_; }
    HeldHeader& held() { return held_; }

private:
    // How the remaining pieces of an over-long line go, as its start decided.
    enum class LongLine : std::uint8_t { None, Hold, Drop };

    bool Piece(std::string_view piece, ResponseState& response);
    bool Line(std::string_view line, bool whole, ResponseState& response);
    bool TypeLine(LineKind kind);
    LineKind Record(LineKind kind, std::string_view line);
    bool Hold(std::string_view bytes, LineKind kind);
    void Log(const char* marker) { held_.items.push_back({{}, LineKind::Other, marker}); }

    HeaderFacts facts_;
    HeldHeader held_;
    bool convertPlain_ = false;
    bool firstLine_ = true;
    LongLine longLine_ = LongLine::None;
    LineKind longKind_ = LineKind::Other;
    std::string longText_;  // a held over-long line so far, for its facts at its end
};

// A Content-Type with the type text/plain, its parameters kept, made
// text/html: a converted plain-text body is HTML.
std::string AsHtmlType(std::string_view plainTypeLine);

// A header line's value: after its colon, without blanks in front and its
// line end.
std::string_view FieldValue(std::string_view line);

// A Set-Cookie line (name in any case) without its Secure attributes: a
// browser would never send such a cookie back over the http:// URL it sees.
// None when the line is no Set-Cookie or has no Secure attribute.
std::optional<std::string> WithoutSecure(std::string_view line);

// The status code of a status line "HTTP/x.y NNN ...", or 0.
int StatusCode(std::string_view line);
