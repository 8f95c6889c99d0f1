/*
 * Runs nmcli either to list the connection names, waiting for its output and parsing it with
 * ParseTerseNames, or to bring one connection up without waiting.
 */
#include "platform/dialup.h"

#include <chrono>

#include "platform/launch.h"
#include "platform/text.h"

namespace platform {

namespace {
// nmcli asks NetworkManager over D-Bus; a daemon that does not answer must
// not hold up the options dialog for long.
constexpr std::chrono::seconds kListPatience{5};
}  // namespace

std::vector<std::u16string> ParseTerseNames(std::string_view output) {
    std::vector<std::u16string> names;
    std::string name;
    bool escaped = false;
    for (char c : output) {
        // The character after a backslash is taken literally, so "a\:b" gives "a:b" and an escaped
        // newline would not end the name.
        if (escaped) {
            name.push_back(c);
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '\n') {
            if (!name.empty()) names.push_back(Utf8ToUtf16(name));
            name.clear();
        } else {
            name.push_back(c);
        }
    }
    // The last line may lack its newline; empty lines give no name.
    if (!name.empty()) names.push_back(Utf8ToUtf16(name));
    return names;
}

bool EnumDialUpEntries(std::vector<std::u16string>* names) {
    // Cleared first, so the caller holds no old names after a failure.
    names->clear();
    RunResult r = RunAndRead("nmcli", {"-t", "-f", "NAME", "connection", "show"}, kListPatience);
    if (!r.exited || r.status != 0) return false;
    std::vector<std::u16string> found = ParseTerseNames(r.output);
    if (found.size() > kMaxDialUpEntries) return false;
    *names = std::move(found);
    return true;
}

bool DialConnection(std::u16string_view name) {
    return Launch("nmcli", {"connection", "up", "id", Utf16ToUtf8(name)}) > 0;
}

}  // namespace platform
