// Host normalization: percent decoding, the bytes no host holds, IDNA
// through libidn2, and the label rules of a DNS name (with '_', which
// real names carry although STD3 refuses it).
#include "ruv/engine/host_name.h"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "packs/unicode/unicode_convert.h"
#include "platform/address.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kLabelMost = 63;
constexpr std::size_t kNameMost = 253;

constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = platform::HexDigitValue(static_cast<unsigned char>(text[i + 1]));
        const int low = platform::HexDigitValue(static_cast<unsigned char>(text[i + 2]));
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

// The bytes that can never stand in a host, after decoding.
constexpr auto kForbidden = [] {
    std::array<bool, 256> no{};
    for (int c = 0; c < 0x21; ++c) no[c] = true;
    no[0x7F] = true;
    for (unsigned char c : std::string_view(" /?#@[]\\:%\"<>^`{|}")) no[c] = true;
    return no;
}();

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int trail = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            trail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            trail = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            trail = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= trail) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int k = 2; k <= trail; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += trail + 1;
    }
    return true;
}

// The A-label form of a name with non-ASCII characters: UTS #46
// non-transitional processing, transitional where that refuses the name.
std::optional<std::string> ToALabels(const std::string& name) {
    for (int flags : {IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL, IDN2_NFC_INPUT | IDN2_TRANSITIONAL}) {
        uint8_t* out = nullptr;
        if (idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()), &out, flags) == IDN2_OK &&
            out != nullptr) {
            std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(out, &idn2_free);
            return platform::AsciiLowered(reinterpret_cast<const char*>(out));
        }
        if (out != nullptr) idn2_free(out);
    }
    return std::nullopt;
}

bool IsLabelByte(char c) {
    return (c >= 'a' && c <= 'z') || IsDigit(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// A lower-case ASCII name without its trailing dot.
bool IsValidName(std::string_view name) {
    if (name.empty() || name.size() > kNameMost) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        const std::string_view label = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (label.empty() || label.size() > kLabelMost) return false;
        for (char c : label)
            if (!IsLabelByte(c)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

}  // namespace

std::optional<std::string> NormalizeHost(std::string_view host) {
    if (host.empty()) return std::nullopt;
    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']' || host.find(':') == std::string_view::npos) return std::nullopt;
        if (!platform::ParseIpAddress(host)) return std::nullopt;
        return platform::AsciiLowered(host);
    }
    // The address parser judges these later (3server, 127.1, 0x7f.1) as
    // they come; what it cannot take must still be a name's bytes, so that
    // nothing else reaches the guard or an upstream proxy.
    if (IsDigit(static_cast<unsigned char>(host.front()))) {
        for (char c : host)
            if (!IsLabelByte(platform::AsciiLower(c)) && c != '.') return std::nullopt;
        return std::string(host);
    }

    std::optional<std::string> decoded = PercentDecoded(host);
    if (!decoded) return std::nullopt;
    std::string name = std::move(*decoded);
    bool ascii = true;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (kForbidden[byte]) return std::nullopt;
        ascii = ascii && byte < 0x80;
    }
    const bool trailingDot = name.ends_with('.');
    if (trailingDot) name.pop_back();
    if (ascii) {
        name = platform::AsciiLowered(name);
    } else {
        // The label checks below also catch a name IDNA maps to something
        // no host may hold.
        if (!IsUtf8(name) || name.empty()) return std::nullopt;
        std::optional<std::string> labels = ToALabels(name);
        if (!labels) return std::nullopt;
        name = std::move(*labels);
    }
    if (!IsValidName(name)) return std::nullopt;
    if (trailingDot) name += '.';
    return name;
}

bool LinkHostToAscii(std::string_view utf8Host, std::string* out) {
    std::optional<std::string> name = NormalizeHost(utf8Host);
    if (!name || !(name->starts_with("xn--") || name->find(".xn--") != std::string::npos)) return false;
    *out = std::move(*name);
    return true;
}

void InstallLinkHostNames() { SetHostToAscii(&LinkHostToAscii); }
