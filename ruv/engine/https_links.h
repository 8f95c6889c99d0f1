// Rewriting https:// URLs into http:// ones that a browser without TLS can
// follow through Ruv: in the header lines that send the browser elsewhere
// and in the URL attributes of HTML. The rewritten URL keeps the port it
// names, 443 included (http://host:443/ goes over TLS by its port alone);
// only a URL on another port names an origin Ruv must remember as a TLS one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packs/frame/html_scan.h"
#include "ruv/engine/tls_origins.h"

// An https:// URL's start, as found at the beginning of a text.
struct HttpsUrl {
    std::size_t length = 0;  // bytes of "https://host[:port]" in the text
    std::string http;        // their replacement: "http://host:port", the port always written (443 by default)
    HttpOrigin origin;       // the origin `http` names: the host lower-cased, the TLS port

    // An origin on a port other than 443, which only Ruv's memory can send
    // over TLS.
    bool NeedsMemory() const { return origin.port != 443; }
};

// Reads "https://host[:port]" (scheme in any case) at the start of `text`;
// the authority ends at '/', '?', '#', whitespace, a quote, '<', '>' or the
// end. None when the text does not start so, or the host or port is not one
// (userinfo "user@" is not one either), or the port is 80 (http://host:80/
// is plain HTTP).
std::optional<HttpsUrl> ReadHttpsUrl(std::string_view text);

// A header line (with its line end) whose value sends the browser to an
// https:// URL: Location and Content-Location (the whole value), Refresh
// (after "url="), names in any case. Returns the rewritten line, and sets
// `origin` when the URL's port is not 443 (see NeedsMemory); none when the
// line is not one of these or needs no change.
std::optional<std::string> RewriteHeaderLine(std::string_view line, HttpOrigin* origin);

// Rewrites the https:// URLs that open the values of HTML's URL attributes
// (packframe::kUrlAttributes: href, src, action, background, data,
// codebase, cite, longdesc and usemap, and a META tag's content after
// "url=") in a body that arrives in pieces. Text, comments, other
// attributes and the content of SCRIPT and STYLE stay as they are. Bytes in
// ISO-2022-JP's two-byte mode are never taken for markup, and since markup
// is ASCII, no trail byte of Shift_JIS, EUC-JP, GB2312, Big5 or UTF-8 can
// start a match.
class HtmlLinkRewriter {
public:
    // Takes the next piece. Returns what goes on now: `in` itself when
    // nothing in it changed and nothing was held back (no copy), else a view
    // of `scratch`. The last few bytes of a piece may be held back until the
    // next one shows whether they begin an https:// URL. Appends to `found`
    // the origin of every URL rewritten whose port is not 443.
    std::string_view Feed(std::string_view in, std::string& scratch, std::vector<HttpOrigin>& found);

    // What is still held at the body's end.
    std::string Finish();

private:
    class Pass;  // one piece's walk through the bytes

    // The state between pieces: the tag scanner's, and what the attribute
    // value being read is still searched for. Only the bytes of a possible
    // https:// URL are held, up to the longest authority a host may have.
    struct State {
        packframe::TagScanner<packframe::kLinkDialect> scan;
        std::uint8_t escape = 0;     // progress through an ISO-2022-JP escape sequence
        std::uint8_t look = 0;       // what the value is searched for (none once found or given up)
        std::uint8_t matched = 0;    // bytes of the pattern in progress seen so far
        std::uint8_t attribute = 0;  // the kind of the attribute whose value is read
        bool twoByte = false;        // ISO-2022-JP two-byte mode: no markup
        bool metaTag = false;
        std::string pending;         // bytes held back
    } s_;
};
