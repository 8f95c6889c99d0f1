// Undoing what an origin did to a text body before Ruv can convert it: the
// chunked framing of an HTTP/1.1 answer and one Content-Encoding.
//
// Both are streaming: the relay feeds them the upstream's bytes as recv cuts
// them, at any boundary, and they append the body bytes they recover to the
// caller's string. Neither keeps a pointer into what it was given. Once one
// reports an end (Done, Malformed, Corrupt, TooLarge) it takes nothing more
// and keeps reporting that end; the relay then ends the answer cleanly with
// what was recovered so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Removes the chunked framing (RFC 9112 section 7.1): sizes, extensions,
// trailers. Line ends are CRLF or a bare LF; extensions and trailer fields
// are read past and dropped. A size line without hex digits, a size beyond
// 2^60, or a chunk whose data is not followed by its line end is Malformed.
class Dechunker {
public:
    enum class State { Body, Done, Malformed };
    // Appends the body bytes found in `in` to `out`; the state after them. After Done or
    // Malformed nothing more is taken.
    State Feed(std::span<const char> in, std::string& out);

private:
    enum class Step : std::uint8_t {
        Size,         // hex digits of the size
        SizeEnd,      // blanks after the digits, before ";" or the line end
        Extension,    // ";..." up to the line end
        SizeLf,       // a CR has ended the size line; its LF comes next
        Data,         // `left` data bytes remain
        DataCr,       // the CRLF after the data
        DataLf,
        TrailerStart, // start of a trailer line (or the empty line that ends them)
        TrailerLine,  // inside a trailer field, up to its line end
        TrailerEndLf, // the empty line's CR has come
        Done,
        Malformed,
    };
    Step step_ = Step::Size;
    bool digits_ = false;     // the size line has at least one hex digit
    std::uint64_t left_ = 0;  // the size being read, then the data bytes still to come
};

// Decodes one Content-Encoding: gzip, x-gzip, deflate (zlib-wrapped, or raw deflate as
// some servers send it), br. Names compared case-insensitively, trimmed.
//
// gzip takes concatenated members (a new member must start right after the
// last one's trailer; other bytes there are ignored, as padding some servers
// write). After the end of a deflate or brotli stream the rest is ignored.
// An empty body (no bytes at all) is an empty answer, not a truncated one.
class ContentDecoder {
public:
    static constexpr std::size_t kMaxDecoded = 64u << 20;  // per answer, then TooLarge
    static std::unique_ptr<ContentDecoder> For(std::string_view contentEncoding);  // nullptr: not ours
    enum class State { More, Done, Corrupt, TooLarge };
    virtual ~ContentDecoder() = default;
    // Appends what `in` decodes to, never past kMaxDecoded in all; TooLarge
    // once the stream would decode to more than that.
    virtual State Feed(std::span<const char> in, std::string& out) = 0;
    virtual State Finish(std::string& out) = 0;  // input ended: Done, or Corrupt when truncated
};
