/*
 * Turns a request path into the name to open, and a file name into the two forms a listing writes.
 * One table serves both directions: Escaped reads its entity or percent column, and
 * DecodeLocalPath undoes just the percent forms found there, so a character added to the table
 * changes links and decoding together. The rest converts formatted text within fixed limits and
 * writes numbers.
 */
#include "ruv/fileserver/local_text.h"

#include "platform/text.h"

namespace fileserver {

namespace {
// The characters a listing escapes: their entity in text, their percent
// form in a link. A request path decodes exactly these percent forms (and
// no others), so every listed name links to itself.
struct Escape {
    char16_t c;
    std::u16string_view entity;
    std::u16string_view percent;
};
// The space has an empty entity, which Escaped takes as no replacement, so it stays a space in
// shown text.
constexpr Escape kEscapes[] = {
    {u'<', u"&lt;", u"%3C"}, {u'>', u"&gt;", u"%3E"}, {u'&', u"&amp;", u"%26"},
    {u'"', u"&quot;", u"%22"}, {u' ', u"", u"%20"},
};

const Escape* EscapeOf(char16_t c) {
    for (const Escape& e : kEscapes)
        if (e.c == c) return &e;
    return nullptr;
}

bool IsDecoded(char16_t c) { return EscapeOf(c) != nullptr; }

std::u16string_view EntityOf(char16_t c) {
    const Escape* e = EscapeOf(c);
    return e != nullptr ? e->entity : std::u16string_view();
}

std::u16string_view PercentOf(char16_t c) {
    const Escape* e = EscapeOf(c);
    return e != nullptr ? e->percent : std::u16string_view();
}

// `text` with every character that `formOf` names replaced by that form.
std::u16string Escaped(std::u16string_view text, std::u16string_view (*formOf)(char16_t)) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        std::u16string_view form = formOf(c);
        if (form.empty()) out.push_back(c);
        else out.append(form);
    }
    return out;
}
}  // namespace

std::u16string DecodeLocalPath(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == u'%' && i + 2 < path.size()) {
            int hi = platform::HexDigitValue(path[i + 1]);
            int lo = platform::HexDigitValue(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                auto c = static_cast<char16_t>(hi * 16 + lo);
                if (IsDecoded(c)) {
                    out.push_back(c);
                    // Steps over the digits, so a decoded character is not scanned again. "%2520"
                    // stays whole because "%25" is not in the table.
                    i += 2;
                    continue;
                }
            }
        }
        out.push_back(path[i]);
    }
    return out;
}

std::u16string EntityForm(std::u16string_view text) { return Escaped(text, EntityOf); }

std::u16string LinkForm(std::u16string_view name) { return Escaped(name, PercentOf); }

std::optional<std::string> Multibyte(std::u16string_view text, std::size_t wideRoom, std::size_t byteRoom) {
    if (!FitsWide(text, wideRoom)) return std::nullopt;
    std::string bytes = platform::Utf16ToUtf8(text);
    // The terminator needs a byte too: 511 bytes fit a room of 512, 512 do not.
    if (bytes.size() >= byteRoom) return std::nullopt;
    return bytes;
}

std::u16string WideDecimal(unsigned long long value) {
    std::u16string digits;
    // Runs once even for 0, which gives "0" rather than empty text.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace fileserver
