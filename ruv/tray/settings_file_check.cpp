/*
 * Finds what Ruv would ignore in a settings file and words each find as one line of text.
 * SettingsFileProblems goes through the sections first and the values of the key second; a value
 * name missing from the known table is measured against the table's entries by edit distance, and
 * the closest within reach is offered as a suggestion. Section and value names from the file are
 * shortened and stripped of control characters before they enter a line. No state is kept between
 * calls: the lines go back to the caller, which reports them.
 */
#include "ruv/tray/settings_file_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "platform/text.h"

namespace {

// A value Ruv comes to read belongs here too, or every file holding it is
// told it is unknown (the help lists the same names, a test compares them).
constexpr std::array<std::string_view, 24> kKnown = {
    "bConvertPlainText", "bUseProxy",        "szProxyServer",   "szProxyPort",     "szFontName",
    "iFontSize",         "tDefaultConnection", "tLangPack",     "bDebug",          "bCharsetRouting",
    "bHttpsOrigins",     "szListenAddress",  "iListenPort",     "szAllowedClients", "iSendPauseMs",
    "iMaxConnections",   "iRequestTimeoutS", "iIdleTimeoutS",   "iOriginTimeoutS", "bAccessLog",
    "bStatusPage",       "szOutput",         "bImages",         "iImageMaxWidth",
};

constexpr std::size_t kNearEnough = 2;

// Edits (insert, delete, change, swap of neighbours) from a to b, ASCII
// case folded; anything beyond `limit` counts as limit + 1.
std::size_t Distance(std::string_view a, std::string_view b, std::size_t limit) {
    // Sizes are unsigned, so the smaller is taken from the larger. An insert or delete changes the
    // length by one, so the distance is at least this gap and the table can be skipped.
    const std::size_t gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > limit) return limit + 1;
    // Three rows suffice: a swap looks two rows back.
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // Row for an empty prefix of a: reaching the first j characters of b takes j inserts.
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        const char ai = platform::AsciiLower(a[i - 1]);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const char bj = platform::AsciiLower(b[j - 1]);
            std::size_t d = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (ai == bj ? 0 : 1)});
            // Neighbours swapped cost one edit, not two changes: "bUsePorxy" against "bUseProxy"
            // meets "or" with "ro" here and ends at distance 1.
            if (i > 1 && j > 1 && ai == platform::AsciiLower(b[j - 2]) && platform::AsciiLower(a[i - 2]) == bj)
                d = std::min(d, before[j - 2] + 1);
            row[j] = d;
        }
        // Rotates the rows without copying. The finished row ends up in last, which is why the
        // result is read there, and row receives stale numbers that the next round overwrites.
        std::swap(before, last);
        std::swap(last, row);
    }
    return std::min(last[b.size()], limit + 1);
}

bool Known(std::string_view name) {
    return std::any_of(kKnown.begin(), kKnown.end(), [&](std::string_view k) { return platform::EqualsNoCase(k, name); });
}

// The longer-than test guards the index and rules out the key itself. The backslash test keeps out
// a section that merely begins with the same letters, such as the key path followed by "x".
bool IsSubkey(std::string_view section, std::string_view keyPath) {
    return section.size() > keyPath.size() && section[keyPath.size()] == '\\' &&
           platform::EqualsNoCase(section.substr(0, keyPath.size()), keyPath);
}

}  // namespace

// A name or text may hold an escaped newline; a line stays one line.
std::string ShownText(std::string_view text) {
    constexpr std::size_t kRoom = 80;
    std::size_t cut = text.size();
    if (cut > kRoom) {
        // text[cut] is the first byte dropped. If it continues a UTF-8 character, the cut moves
        // back to that character's start: one of three bytes beginning at 79 gives a cut of 79.
        cut = kRoom;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a character boundary
    }
    std::string out;
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
    // each would turn into '?'.
    for (char c : text.substr(0, cut)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    if (cut < text.size()) out += "...";
    return out;
}

std::span<const std::string_view> KnownSettingsValues() { return kKnown; }

std::string_view NearestKnownValue(std::string_view name) {
    if (Known(name)) return {};
    std::string_view best;
    // Starts at 3, the number Distance gives for anything too far, so such names never win. The
    // strict comparison below leaves a tie with the earlier table entry.
    std::size_t bestDistance = kNearEnough + 1;
    for (std::string_view k : kKnown) {
        const std::size_t d = Distance(name, k, kNearEnough);
        if (d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<std::string> SettingsFileProblems(const std::string& file, std::string_view keyPath,
                                              const platform::RegistryKey& key) {
    std::vector<std::string> problems;
    // Appended piece by piece: g++ 12 at -O3 warns falsely on a chain of +.
    std::string expected = "[";
    expected.append(keyPath).append("]");
    bool haveKey = false;
    // Foreign sections already reported, so one repeated in the file, in whatever case, gives a
    // single line.
    std::vector<std::string_view> told;
    for (const std::string& section : key.sections()) {
        if (platform::EqualsNoCase(section, keyPath)) {
            haveKey = true;
            continue;
        }
        if (IsSubkey(section, keyPath)) continue;
        if (std::any_of(told.begin(), told.end(), [&](std::string_view t) { return platform::EqualsNoCase(t, section); }))
            continue;
        told.push_back(section);
        std::string line = file;
        line.append(": section [").append(ShownText(section)).append("] is not Ruv's, its values are ignored; Ruv reads ");
        problems.push_back(line.append(expected));
    }
    // A file holding only subkeys still gets this line, as those are skipped without entering
    // told.
    if (!haveKey && told.empty())
        problems.push_back(std::string(file).append(": no section ").append(expected).append(", so every value takes its default"));
    for (const auto& entry : key.values()) {
        const std::string& name = entry.first;
        if (Known(name)) continue;
        std::string line = file;
        line.append(": \"").append(ShownText(name)).append("\" is not a value Ruv knows and is ignored");
        if (std::string_view near = NearestKnownValue(name); !near.empty())
            line.append("; did you mean \"").append(near).append("\"?");
        problems.push_back(std::move(line));
    }
    return problems;
}
