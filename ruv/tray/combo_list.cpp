/*
 * Sorted insertion and wrap-around prefix search over a list of names, both built on
 * CompareNoCase, so the search ignores ASCII case just as the ordering does.
 */
#include "ruv/tray/combo_list.h"

#include "platform/text.h"

namespace {
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t x = platform::AsciiLower(a[i]);
        char16_t y = platform::AsciiLower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}
}  // namespace

int SortedInsertIndex(const std::vector<std::u16string>& items, std::u16string_view text) {
    // Relies on items being sorted already; stepping past equal entries puts a new duplicate after
    // them.
    int i = 0;
    while (i < static_cast<int>(items.size()) && CompareNoCase(items[static_cast<std::size_t>(i)], text) <= 0) ++i;
    return i;
}

int FindStringPrefix(const std::vector<std::u16string>& items, int start, std::u16string_view prefix) {
    const int n = static_cast<int>(items.size());
    if (n == 0 || prefix.empty()) return -1;
    if (start < -1 || start >= n) start = -1;
    for (int k = 1; k <= n; ++k) {
        // With 3 entries and start 1 this probes 2, 0, 1, so start itself comes last; start -1
        // probes 0, 1, 2.
        int i = (start + k) % n;
        if (StartsWithNoCase(items[static_cast<std::size_t>(i)], prefix)) return i;
    }
    return -1;
}
