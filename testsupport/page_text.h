// Small readers of pages and answers for the end-to-end tests.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// The text between the first `after` and the next `before`, or a note
// naming what is missing.
inline std::string Between(std::string_view s, std::string_view after, std::string_view before) {
    std::size_t start = s.find(after);
    if (start == std::string_view::npos) return "(no " + std::string(after) + ")";
    start += after.size();
    std::size_t end = s.find(before, start);
    if (end == std::string_view::npos) return "(unclosed " + std::string(after) + ")";
    return std::string(s.substr(start, end - start));
}

// Every %XX replaced by its byte: URLs that a server reads as the same.
inline std::string PercentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace testsupport
