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
// As an upper bound this lets every dword through, which Flag needs because any number other than
// 0 means true.
constexpr std::uint32_t kAnyDword = 0xFFFFFFFF;
constexpr std::uint32_t kMostImageWidth = 65535;

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// One profile section's values as Ruv takes them. A value of the wrong type
// or out of range is reported with the main settings' value it leaves in
// force, and is not the profile's.
struct SectionReader {
    // Only a reference is held, so the key must outlive the reader; ReadProfile uses both within
    // one call.
    const platform::RegistryKey& key;
    std::string where;  // "Profiles\NAME: "

    // An absent value returns before CheckedText is called. One of another type still goes through
    // it, so that it is reported, and is dropped afterwards; whatever text comes back for it never
    // becomes the profile's. `mainValue` is there for the report to name.
    std::optional<std::u16string> Text(const char* value, std::u16string_view mainValue) const {
        const platform::RegValue* v = key.Find(value);
        if (v == nullptr) return std::nullopt;
        std::optional<std::u16string> t = CheckedText(key, value, mainValue, where);
        if (t && v->type != platform::RegType::String) return std::nullopt;
        return t;
    }
    std::optional<int> Number(const char* value, std::uint32_t low, std::uint32_t high, std::int32_t mainValue) const {
        const std::optional<std::uint32_t> dword = key.QueryDword(value);
        std::optional<std::uint32_t> n = CheckedNumber(key, value, low, high, mainValue, where);
        // The dword as stored is tested again, because the number from CheckedNumber alone does
        // not prove that the file held a good one. An iFontSize of 8 against 0 to 7 is reported
        // there and ends here as no value, so the main size stays in force.
        if (!n || !dword || *dword < low || *dword > high) return std::nullopt;
        return static_cast<int>(*n);
    }
    std::optional<bool> Flag(const char* value, bool mainValue) const {
        std::optional<int> n = Number(value, 0, kAnyDword, mainValue ? 1 : 0);
        if (!n) return std::nullopt;
        // A dword above 0x7FFFFFFF turns negative as an int but stays nonzero, so ffffffff still
        // reads as true.
        return *n != 0;
    }
    // szOutput: one of the forms, in lower case.
    std::optional<std::string> Output() const {
        std::optional<std::u16string> t = Text("szOutput", u"font");
        if (!t) return std::nullopt;
        // Trimming and lowering come before the comparison, so "Shift_JIS" is taken and kept as
        // "shift_jis". The report below quotes the text as it was written instead.
        std::string form = platform::AsciiLowered(platform::TrimBlanks(Utf8(*t)));
        if (KnownOutputForm(form)) return form;
        ReportSettingProblem(where + "szOutput: \"" + ShownText(Utf8(*t)) +
                             "\" is not font, ncr, shift_jis, euc-jp, iso-2022-jp, gbk, big5 or euc-kr; using \"font\"");
        return std::nullopt;
    }
    // szFontName, cut at a character boundary to 31 bytes as the main one is.
    std::optional<std::string> FontName(const std::string& mainFont) const {
        std::optional<std::u16string> t = Text("szFontName", platform::Utf8ToUtf16(mainFont));
        if (!t) return std::nullopt;
        char cut[SETTINGS_FONT_NAME_ROOM];
        const std::size_t n = platform::CopyUtf8Cut(Utf8(*t), cut, sizeof cut);
        return std::string(cut, n);
    }
    std::optional<std::u16string> LangPack(const std::u16string& mainPack) const {
        std::optional<std::u16string> t = Text("tLangPack", mainPack);
        // No value and a non-empty name both return here; only an empty text goes on to be
        // reported. Whether the named pack loads is not tested in this method.
        if (!t || !t->empty()) return t;
        ReportSettingProblem(where + "tLangPack: \"\" names no pack; using \"" + Utf8(mainPack) + "\"");
        return std::nullopt;
    }
};

// Fields without a usable value stay unset, which is how a profile leaves them to the main
// settings. The main values passed in serve the reports and are not copied into the profile.
Profile ReadProfile(const platform::RegistryKey& key, std::string name, const Settings& main, int mainPauseMs,
                    bool mainHttpsOrigins) {
    Profile p;
    p.name = std::move(name);
    // Built from p.name, since `name` has been moved from by now.
    const SectionReader read{key, "Profiles\\" + p.name + ": "};
    if (std::optional<std::u16string> t = read.Text("szClients", u"")) {
        p.clientsText = Utf8(*t);
        p.clients = ParseAllowedClients(p.clientsText, read.where + "szClients");
    }
    if (std::optional<std::u16string> t = read.Text("szUserAgent", u"")) p.userAgent = Utf8(*t);
    p.output = read.Output();
    p.fontName =
        read.FontName(std::string(main.szFontName, static_cast<std::size_t>(std::clamp(main.fontNameLength, 0, 31))));
    p.fontSize = read.Number("iFontSize", 0, 7, main.iFontSize);
    // 0 is a setting of its own, no pause, and differs from an unset field, which means the main
    // pause.
    p.sendPauseMs = read.Number("iSendPauseMs", 0, 1000, mainPauseMs);
    p.convertPlainText = read.Flag("bConvertPlainText", main.bConvertPlainText != 0);
    p.langPack = read.LangPack({main.tLangPack, platform::WideLength(main.tLangPack, SETTINGS_LANG_PACK_ROOM)});
    p.httpsOrigins = read.Flag("bHttpsOrigins", mainHttpsOrigins);
    p.images = read.Flag("bImages", false);
    p.imageMaxWidth = read.Number("iImageMaxWidth", 0, kMostImageWidth, 0);
    return p;
}

}  // namespace

std::string ProfileNameOf(std::string_view section) {
    constexpr std::string_view prefix = kProfilesKey;
    // The length test must come first: it makes the index after the prefix valid and refuses the
    // bare key as well as the key with only a backslash behind it, so a returned name is never
    // empty by accident.
    if (section.size() <= prefix.size() + 1 || section[prefix.size()] != '\\' ||
        !platform::EqualsNoCase(section.substr(0, prefix.size()), prefix))
        return {};
    return std::string(section.substr(prefix.size() + 1));
}

// Works in three steps: collect the distinct names, sort them, then open and read each section.
// The result can be shorter than the list of names, since a section that does not open is skipped.
std::vector<Profile> ReadProfiles(const std::string& file, const std::vector<std::string>& sections,
                                  const Settings& main, int mainPauseMs, bool mainHttpsOrigins) {
    std::vector<std::string> names;
    for (const std::string& section : sections) {
        std::string name = ProfileNameOf(section);
        if (name.empty()) continue;
        // The first spelling met is the one kept: "10-win98" followed by "10-WIN98" gives a single
        // profile named "10-win98".
        if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return platform::EqualsNoCase(n, name); }))
            names.push_back(std::move(name));
    }
    // Sorting makes the result independent of where the sections stand in the file: "20-mac"
    // written first still follows "10-win98".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return ProfileNameBefore(a, b); });
    std::vector<Profile> profiles;
    for (std::string& name : names) {
        platform::RegistryKey key;
        if (!key.Open(file, std::string(kProfilesKey) + "\\" + name)) continue;
        // The name is moved away only here, after the key path has been built from it.
        profiles.push_back(ReadProfile(key, std::move(name), main, mainPauseMs, mainHttpsOrigins));
    }
    return profiles;
}
