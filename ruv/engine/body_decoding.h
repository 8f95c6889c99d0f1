// Undoing what an origin did to a text body before Ruv can convert it: the
// chunked framing of an HTTP/1.1 answer and one Content-Encoding.
//
// Both are streaming: the relay feeds them the upstream's bytes as recv cuts
// them, at any boundary. The de-chunker appends what it recovers to the
// caller's string (never more than it was given); a decoder, whose output
// may be a thousand times its input, hands its output over in bounded
// pieces as it goes, so a slow browser holds up the decoding rather than
// having it pile up. Neither keeps a pointer into what it was given. Once
// one reports an end (Done, Malformed, Corrupt, TooLarge, Stopped) it takes
// nothing more and keeps reporting that end; the relay then ends the answer
// cleanly with what was recovered so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
    void SizeLineByte(char c);  // one byte of a size line (Size to SizeLf)
    void FramingByte(char c);   // one byte after a chunk's data or of the trailer section

    Step step_ = Step::Size;
    bool digits_ = false;     // the size line has at least one hex digit
    std::uint64_t left_ = 0;  // the size being read, then the data bytes still to come
};

// Where a decoder's pieces go: any callable taking a std::string_view and
// returning false to stop the decoding. It refers to the callable, which must
// outlive the call it is passed to.
class PieceSink {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, PieceSink> &&
                 std::is_invocable_r_v<bool, F&, std::string_view>)
    PieceSink(F&& f)  // NOLINT(google-explicit-constructor): a lambda is passed as it is
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, std::string_view piece) -> bool {
              return (*static_cast<std::remove_reference_t<F>*>(object))(piece);
          }) {}
    bool operator()(std::string_view piece) const { return call_(object_, piece); }

private:
    void* object_;
    bool (*call_)(void*, std::string_view);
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
    static constexpr std::size_t kStep = 16 * 1024;        // the most output decoded ahead of its sink
    static std::unique_ptr<ContentDecoder> For(std::string_view contentEncoding);  // nullptr: not ours
    enum class State { More, Done, Corrupt, TooLarge, Stopped };
    virtual ~ContentDecoder() = default;
    // Decodes `in`, handing what it decodes to `sink` in non-empty pieces of
    // at most kStep bytes, each before any more is decoded, never past
    // kMaxDecoded in all: TooLarge once the stream would decode to more than
    // that (what fits has been handed over). When `sink` returns false the
    // decoding stops there: Stopped.
    virtual State Feed(std::span<const char> in, PieceSink sink) = 0;
    virtual State Finish() = 0;  // input ended: Done, or Corrupt when truncated

    // Every decoder's output in this process so far, for tests that check
    // how far decoding runs ahead of a browser that stopped reading.
    static std::uint64_t DecodedInProcess();
};
