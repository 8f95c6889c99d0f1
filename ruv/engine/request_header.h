// The browser's header lines after its request line. They are collected
// whole before anything goes upstream, so that a request that is not what it
// seems (a control byte in a line, a folded line, two lengths that disagree,
// a length beside a transfer coding) is answered with the 400 page and
// nothing of it reaches the origin (RFC 9112 sections 5 and 6.3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruv/engine/body_decoding.h"

class RequestHeaderReader {
public:
    // The most header bytes one request may have, the empty line included.
    static constexpr std::size_t kRoom = 64 * 1024;

    enum class State { NeedMore, Complete, Bad, TooLarge };
    struct Progress {
        State state;
        std::size_t used;  // bytes of the chunk taken into the header
    };

    // Takes the chunk's bytes up to and including the empty line that ends
    // the header. Once Complete, the chunk's bytes after `used` are body
    // bytes; once Bad, why() says what was wrong. TooLarge: past kRoom.
    Progress Take(std::span<const char> chunk);

    // Every line with its line end, the empty line last (once Complete).
    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& why() const { return why_; }

    // The body's framing: its length when a Content-Length came, chunked
    // when the last transfer coding is chunked; neither: no body.
    std::optional<std::uint64_t> contentLength() const { return length_; }
    bool chunked() const { return chunked_; }
    // A body Ruv rewrote: its Content-Length lines say `length` (once Complete).
    void SetContentLength(std::uint64_t length);

    // True for a line that speaks of this one connection alone and must not
    // go upstream: Connection, Proxy-Connection, Keep-Alive and every field
    // that a Connection line names (RFC 9110 section 7.6.1). The request goes
    // upstream as HTTP/1.0, which closes after one answer.
    bool IsHopByHop(std::string_view line) const;

private:
    State Refuse(std::string why);
    State Check(const std::string& line);  // a complete line

    std::vector<std::string> lines_;
    std::string partial_;
    std::size_t size_ = 0;
    State state_ = State::NeedMore;
    std::string why_;
    std::optional<std::uint64_t> length_;
    bool transfer_ = false;
    bool chunked_ = false;
    std::vector<std::string> named_;  // lower-cased names the Connection lines list
};

// The part of what follows a request's header that is its body: that much
// goes upstream; what comes after it (a second request in the same
// connection) never does.
class RequestBody {
public:
    RequestBody() = default;  // unbounded: everything is body
    explicit RequestBody(const RequestHeaderReader& header);
    // No body at all: the request line had no header.
    static RequestBody None();

    // How many of the leading `bytes` belong to the body.
    std::size_t Take(std::span<const char> bytes);

private:
    enum class Kind { Unbounded, Length, Chunked };
    Kind kind_ = Kind::Unbounded;
    std::uint64_t left_ = 0;
    bool ended_ = false;
    Dechunker chunks_;
};

// The value of a header line (name compared in any case, with its colon),
// trimmed of blanks and the line end; none when `line` is no such line.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name);
