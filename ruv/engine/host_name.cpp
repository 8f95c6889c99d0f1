#include "ruv/engine/host_name.h"

#include "platform/text.h"

std::optional<std::string> NormalizeHost(std::string_view host) {
    if (host.empty()) return std::nullopt;
    std::string out;
    for (char c : host) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '%') return std::nullopt;
        out += platform::AsciiLower(c);
    }
    return out;
}
