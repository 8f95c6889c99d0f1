/*
 * Reads one named value of a settings key and sorts it into three outcomes: nothing for the caller
 * to take, the stored value, or the fallback together with one reported line. Both functions build
 * that line from `where`, the name and what was found, so a caller never has to report a refusal
 * itself.
 */
#include "ruv/tray/checked_value.h"

#include "platform/text.h"
#include "ruv/engine/service_settings.h"
#include "ruv/tray/settings_file_check.h"

std::optional<std::uint32_t> CheckedNumber(const platform::RegistryKey& key, const char* name, std::uint32_t low,
                                           std::uint32_t high, std::int32_t fallback, std::string_view where) {
    const platform::RegValue* v = key.Find(name);
    if (v == nullptr) return std::nullopt;
    // Appended piece by piece: g++ 12 at -O3 warns falsely on a chain of +.
    std::string why(where);
    why.append(name).append(": ");
    if (std::optional<std::uint32_t> n = key.QueryDword(name)) {
        if (*n >= low && *n <= high) return *n;
        why.append(std::to_string(*n)).append(" is not a number from ").append(std::to_string(low));
        why.append(" to ").append(std::to_string(high));
    } else {
        why.append("\"").append(ShownText(platform::Utf16ToUtf8(platform::TextOf(*v)))).append("\" is text, not a dword:");
    }
    ReportSettingProblem(why.append("; using ").append(std::to_string(fallback)));
    // The report shows the fallback signed while the caller gets its bit pattern: -1 is printed as
    // -1 and returned as 4294967295.
    return static_cast<std::uint32_t>(fallback);
}

std::optional<std::u16string> CheckedText(const platform::RegistryKey& key, const char* name,
                                          std::u16string_view fallback, std::string_view where) {
    const platform::RegValue* v = key.Find(name);
    // Size is tested before type, so data over 520 bytes is passed over without a report whatever
    // its type; exactly 520 still goes on.
    if (v == nullptr || v->data.size() > kTextBytes) return std::nullopt;
    if (v->type == platform::RegType::String) return platform::TextOf(*v);
    const std::string line = platform::FormatValueLine(name, *v);
    const std::string shownFallback = ShownText(platform::Utf16ToUtf8(fallback));
    std::string why(where);
    // Only what follows the first '=' is shown, as the name already stands in front.
    why.append(name).append(": ").append(line.substr(line.find('=') + 1)).append(" is a number, not text; using \"");
    ReportSettingProblem(why.append(shownFallback).append("\""));
    return std::u16string(fallback);
}
