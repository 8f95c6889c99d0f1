// Form data from a browser that Ruv serves pages in a legacy charset
// (szOutput shift_jis and the others): the browser sends what its forms
// hold in its own charset, and the origin expects the charset of the page
// that held the form. Ruv remembers, per browser address and origin
// (host:port), the charset of the last page it served there in a charset
// form, and on the way upstream transcodes the request's query string and
// an application/x-www-form-urlencoded body from the browser's charset to
// that page's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "packs/unicode/output_form.h"
#include "packs/unicode/unicode_convert.h"
#include "ruv/engine/request.h"
#include "ruv/engine/request_line.h"

// What a browser got from an origin last: its page's encoding, written out
// in `browser`.
struct FormCharset {
    unicodeconv::LegacyCharset browser;
    UnicodeEncoding page;
};

// The key of a browser and an origin: "address host:port".
std::string FormCharsetKey(std::string_view clientAddress, std::string_view host, std::string_view port);

// The last pages served, at most kMost keys; the least recently served
// goes first. Safe from every connection thread.
class FormCharsets {
public:
    static constexpr std::size_t kMost = 1024;
    void Remember(const std::string& key, FormCharset charset);
    std::optional<FormCharset> Find(const std::string& key) const;
    void Clear();
};
FormCharsets& KnownFormCharsets();

// `text` (a query string or an urlencoded body) with each name and value
// that is not ASCII alone percent-decoded, decoded from the browser's
// charset, encoded in the page's (what that charset lacks as "&#N;", as
// a browser's form does), and percent-encoded again as a browser encodes
// form data; '&', '=' and '+' and ASCII-only parts stay as they came.
std::string TranscodeFormText(std::string_view text, const FormCharset& charset);

// A request from `clientAddress` to the origin of `target`, on its way
// upstream: with a remembered charset, the query string of target.path
// transcoded, and an urlencoded body of a known length up to kBodyMost,
// read whole first (through `receive`, which gives the next bytes or none
// when the browser is gone or late), transcoded, with the header's
// Content-Length its new length. Anything else goes as it came.
inline constexpr std::size_t kFormBodyMost = 64 * 1024;
using ReceiveMore = std::function<std::optional<std::size_t>(char* into, std::size_t room)>;
void ReviseFormData(std::string_view clientAddress, RequestTarget& target, RequestHead& head,
                    const ReceiveMore& receive);
