/*
 * Walks the output front to back with one offset, handling at each step an escaped angle bracket,
 * a bare reference, a FONT element or a single ordinary byte. Decoded references go through UTF-16
 * to UTF-8, while other bytes are copied as they are. A reference without its semicolon, a code
 * above 0xFFFF or foreign content in a FONT element ends the walk with nothing.
 */
#include "testsupport/converted_text.h"

#include "platform/text.h"

namespace testsupport {

std::optional<std::string> ReadConverted(std::string_view output, bool plainText) {
    constexpr std::string_view kOpen = "<FONT ";
    constexpr std::string_view kClose = "</FONT>";
    std::string text;
    std::size_t at = 0;
    while (at < output.size()) {
        std::string_view rest = output.substr(at);
        if (plainText && (rest.starts_with("&lt;") || rest.starts_with("&gt;"))) {
            text += rest[1] == 'l' ? '<' : '>';
            at += 4;
            continue;
        }
        // Inside TITLE and TEXTAREA the references stand bare.
        if (rest.starts_with("&#")) {
            std::size_t end = rest.find(';');
            if (end == std::string_view::npos) return std::nullopt;
            // For "&#12354;" the semicolon is at 7, so the five digits from 2 on give 12354 and
            // the offset moves on by 8.
            unsigned long code = std::stoul(std::string(rest.substr(2, end - 2)));
            if (code > 0xFFFF) return std::nullopt;
            text += platform::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(code)));
            at += end + 1;
            continue;
        }
        if (!rest.starts_with(kOpen)) {
            text += rest[0];
            ++at;
            continue;
        }
        std::size_t tagEnd = rest.find('>');
        if (tagEnd == std::string_view::npos) return std::nullopt;
        at += tagEnd + 1;
        // Units are gathered for the whole element, so a surrogate pair written as two references
        // reaches the conversion in one string.
        std::u16string units;
        while (at < output.size() && !output.substr(at).starts_with(kClose)) {
            if (output[at] == ' ') {
                ++at;
                continue;
            }
            if (!output.substr(at).starts_with("&#")) return std::nullopt;
            std::size_t end = output.find(';', at);
            if (end == std::string_view::npos) return std::nullopt;
            unsigned long code = std::stoul(std::string(output.substr(at + 2, end - at - 2)));
            if (code > 0xFFFF) return std::nullopt;
            units += static_cast<char16_t>(code);
            at = end + 1;
        }
        // Output that ends inside an element has no closing tag to step over.
        if (at < output.size()) at += kClose.size();
        text += platform::Utf16ToUtf8(units);
    }
    return text;
}

}  // namespace testsupport
