#include "ruv/fileserver/local_text.h"

#include "platform/text.h"

namespace fileserver {

namespace {
bool IsDecoded(char16_t c) { return c == u' ' || c == u'"' || c == u'&' || c == u'<' || c == u'>'; }

std::u16string_view EntityOf(char16_t c) {
    switch (c) {
        case u'<': return u"&lt;";
        case u'>': return u"&gt;";
        case u'&': return u"&amp;";
        case u'"': return u"&quot;";
        default: return {};
    }
}

std::u16string_view PercentOf(char16_t c) {
    switch (c) {
        case u' ': return u"%20";
        case u'"': return u"%22";
        case u'&': return u"%26";
        case u'<': return u"%3C";
        case u'>': return u"%3E";
        default: return {};
    }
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
    if (bytes.size() >= byteRoom) return std::nullopt;
    return bytes;
}

std::u16string WideDecimal(unsigned long long value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace fileserver
