// Reading the profile sections: conditions, values, and what is wrong with them.
#include "ruv/tray/profile_store.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/text.h"
#include "ruv/engine/access.h"
#include "ruv/engine/service_settings.h"
#include "ruv/tray/checked_value.h"
#include "ruv/tray/settings_file_check.h"

namespace {
constexpr std::uint32_t kAnyDword = 0xFFFFFFFF;
constexpr std::uint32_t kMostImageWidth = 65535;

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// szClients: each entry an address or block, the rest reported and left out,
// so a profile never serves more than it names.
std::vector<AddressBlock> ReadClients(std::string_view text, const std::string& where) {
    std::vector<AddressBlock> blocks;
    for (std::string_view entry : platform::CommaList(text)) {
        if (entry.empty()) continue;
        if (std::optional<AddressBlock> block = ParseAddressBlock(entry))
            blocks.push_back(*block);
        else
            ReportSettingProblem(where + "szClients: \"" + ShownText(entry) +
                                 "\" is not an address or CIDR block; it is ignored" + CommaHint(entry));
    }
    return blocks;
}

// One section's values over an empty profile.
Profile ReadProfile(const platform::RegistryKey& key, std::string name, const Settings& main, int mainPauseMs,
                    bool mainHttpsOrigins) {
    Profile p;
    p.name = std::move(name);
    const std::string where = "Profiles\\" + p.name + ": ";
    const std::string mainFont(main.szFontName, static_cast<std::size_t>(std::clamp(main.fontNameLength, 0, 31)));
    const std::u16string mainPack(main.tLangPack, platform::WideLength(main.tLangPack, SETTINGS_LANG_PACK_ROOM));
    // A value of the wrong type or out of range is reported with the main
    // settings' value it leaves in force, and is not the profile's.
    auto text = [&](const char* value, std::u16string_view mainValue) -> std::optional<std::u16string> {
        const platform::RegValue* v = key.Find(value);
        if (v == nullptr) return std::nullopt;
        std::optional<std::u16string> t = CheckedText(key, value, mainValue, where);
        if (t && v->type != platform::RegType::String) return std::nullopt;
        return t;
    };
    auto number = [&](const char* value, std::uint32_t low, std::uint32_t high,
                      std::int32_t mainValue) -> std::optional<int> {
        const std::optional<std::uint32_t> dword = key.QueryDword(value);
        std::optional<std::uint32_t> n = CheckedNumber(key, value, low, high, mainValue, where);
        if (!n || !dword || *dword < low || *dword > high) return std::nullopt;
        return static_cast<int>(*n);
    };
    auto flag = [&](const char* value, bool mainValue) -> std::optional<bool> {
        std::optional<int> n = number(value, 0, kAnyDword, mainValue ? 1 : 0);
        if (!n) return std::nullopt;
        return *n != 0;
    };

    if (auto t = text("szClients", u"")) {
        p.clientsText = Utf8(*t);
        p.clients = ReadClients(p.clientsText, where);
    }
    if (auto t = text("szUserAgent", u"")) p.userAgent = Utf8(*t);
    if (auto t = text("szOutput", u"font")) {
        const std::string form = platform::AsciiLowered(platform::TrimBlanks(Utf8(*t)));
        if (KnownOutputForm(form))
            p.output = form;
        else
            ReportSettingProblem(where + "szOutput: \"" + ShownText(Utf8(*t)) +
                                 "\" is not font, ncr, shift_jis, euc-jp, iso-2022-jp, gbk, big5 or euc-kr; "
                                 "using \"font\"");
    }
    if (auto t = text("szFontName", platform::Utf8ToUtf16(mainFont))) {
        char cut[SETTINGS_FONT_NAME_ROOM];
        const std::size_t n = platform::CopyUtf8Cut(Utf8(*t), cut, sizeof cut);
        p.fontName = std::string(cut, n);
    }
    p.fontSize = number("iFontSize", 0, 7, main.iFontSize);
    p.sendPauseMs = number("iSendPauseMs", 0, 1000, mainPauseMs);
    p.convertPlainText = flag("bConvertPlainText", main.bConvertPlainText != 0);
    if (auto t = text("tLangPack", mainPack)) {
        if (!t->empty()) p.langPack = *t;
        else ReportSettingProblem(where + "tLangPack: \"\" names no pack; using \"" + Utf8(mainPack) + "\"");
    }
    p.httpsOrigins = flag("bHttpsOrigins", mainHttpsOrigins);
    p.images = flag("bImages", false);
    p.imageMaxWidth = number("iImageMaxWidth", 0, kMostImageWidth, 0);
    return p;
}

}  // namespace

std::string ProfileNameOf(std::string_view section) {
    constexpr std::string_view prefix = kProfilesKey;
    if (section.size() <= prefix.size() + 1 || section[prefix.size()] != '\\' ||
        !platform::EqualsNoCase(section.substr(0, prefix.size()), prefix))
        return {};
    return std::string(section.substr(prefix.size() + 1));
}

std::vector<Profile> ReadProfiles(const std::string& file, const std::vector<std::string>& sections,
                                  const Settings& main, int mainPauseMs, bool mainHttpsOrigins) {
    std::vector<std::string> names;
    for (const std::string& section : sections) {
        std::string name = ProfileNameOf(section);
        if (name.empty()) continue;
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return platform::EqualsNoCase(n, name); }))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return ProfileNameBefore(a, b); });
    std::vector<Profile> profiles;
    for (std::string& name : names) {
        platform::RegistryKey key;
        if (!key.Open(file, std::string(kProfilesKey) + "\\" + name)) continue;
        profiles.push_back(ReadProfile(key, std::move(name), main, mainPauseMs, mainHttpsOrigins));
    }
    return profiles;
}
