// The charset a page names, rewritten for a page Ruv writes in another
// charset: the Content-Type header field's charset parameter (added when
// absent) and an HTML body's <meta> charsets, both the charset attribute
// and an http-equiv Content-Type's content.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A Content-Type value whose charset parameters (any number, quoted or
// not) give way to one "charset=`charset`" after the other parameters.
std::string TypeWithCharset(std::string_view value, std::string_view charset);

// A header (one line or many, each ending in "\r\n" or "\n") with every
// Content-Type field's value rewritten by TypeWithCharset; other lines as
// they are.
std::string HeaderWithCharset(std::string_view header, std::string_view charset);

// One whole <meta ...> start tag, from its '<' to its '>': the tag naming
// `charset` where it named one, nothing when it names none (left as it is).
std::optional<std::string> MetaTagWithCharset(std::string_view tag, std::string_view charset);

// An HTML body's bytes in pieces, every <meta> tag rewritten by
// MetaTagWithCharset. A tag cut by a piece's end waits for the next piece;
// one longer than kTagMost goes on as it came. The page's bytes must be
// ASCII-compatible wherever they spell markup, as every page the
// converters read is.
class MetaCharsetRewriter {
public:
    static constexpr std::size_t kTagMost = 2048;

    explicit MetaCharsetRewriter(std::string_view charset) : charset_(charset) {}

    // The bytes that may go on now: `data` itself when it holds no tag to
    // rewrite or hold, else in `scratch`.
    std::string_view Feed(std::string_view data, std::string& scratch);
    // The end of the body: what still waits, as it came.
    std::string Finish();

private:
    std::string charset_;
    std::string held_;  // from a '<' that may begin a meta tag
};
