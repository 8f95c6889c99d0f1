#include "ruv/tray/settings_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "libruv.h"
#include "packs/unicode/output_form.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/checked_value.h"
#include "ruv/tray/profile_store.h"
#include "ruv/tray/settings_file_check.h"

namespace {

constexpr std::size_t kTextUnits = kTextBytes / 2;

constexpr std::uint32_t kAnyDword = 0xFFFFFFFF;

// The fields of the nine values, each with its default: a number with the
// dwords it takes, a text kept as UTF-8 (and szFontName, whose length is set
// with it) or as UTF-16.
struct NumberField {
    std::int32_t& field;
    std::int32_t fallback;
    std::uint32_t low = 0;
    std::uint32_t high = kAnyDword;  // a flag takes any dword, on when non-zero
};
struct Utf8Field {
    std::span<char> field;
    const char* fallback;
};
struct FontNameField {
    Settings& s;
    const char* fallback;
};
struct Utf16Field {
    std::span<char16_t> field;
    const char16_t* fallback;
};

// The nine values as the file names them, in the order they are written,
// each with the field it fills and the default of SetDefaultSettings.
template <class Visit>
void ForEachStoredValue(Settings& s, Visit&& visit) {
    const Settings& d = DefaultSettings();
    visit("bConvertPlainText", NumberField{s.bConvertPlainText, d.bConvertPlainText});
    visit("bUseProxy", NumberField{s.bUseProxy, d.bUseProxy});
    visit("szProxyServer", Utf8Field{s.szProxyServer, d.szProxyServer});
    visit("szProxyPort", Utf8Field{s.szProxyPort, d.szProxyPort});
    visit("szFontName", FontNameField{s, d.szFontName});
    visit("iFontSize", NumberField{s.iFontSize, d.iFontSize, 0, 7});
    visit("tDefaultConnection", Utf16Field{s.tDefaultConnection, d.tDefaultConnection});
    visit("tLangPack", Utf16Field{s.tLangPack, d.tLangPack});
    visit("bDebug", NumberField{s.bDebug, d.bDebug});
}

// Over the field's present value: a value that is missing or too long
// leaves the field as it was; one of the wrong type or out of range gives
// the default, with a line.
struct Loader {
    const platform::RegistryKey& key;
    void operator()(const char* name, NumberField f) const {
        if (auto v = CheckedNumber(key, name, f.low, f.high, f.fallback)) f.field = static_cast<std::int32_t>(*v);
    }
    void operator()(const char* name, Utf8Field f) const {
        if (auto t = CheckedText(key, name, platform::Utf8ToUtf16(f.fallback)))
            platform::CopyUtf8Cut(platform::Utf16ToUtf8(*t), f.field.data(), f.field.size());
    }
    void operator()(const char* name, FontNameField f) const {
        if (auto t = CheckedText(key, name, platform::Utf8ToUtf16(f.fallback)))
            SetFontName(f.s, platform::Utf16ToUtf8(*t).c_str());
    }
    void operator()(const char* name, Utf16Field f) const {
        if (auto t = CheckedText(key, name, f.fallback)) platform::CopyWideCut(*t, f.field.data(), f.field.size());
    }
};

// A text field as it is saved: cut so it fits the 520-byte buffer.
platform::RegValue TextValue(std::u16string_view text) {
    char16_t buffer[kTextUnits];
    std::size_t n = platform::CopyWideCut(text, buffer, kTextUnits);
    return platform::StringValue(std::u16string_view(buffer, n));
}

struct Saver {
    platform::RegistryWriter& key;
    void operator()(const char* name, NumberField f) const {
        key.Set(name, platform::DwordValue(static_cast<std::uint32_t>(f.field)));
    }
    void operator()(const char* name, Utf8Field f) const {
        std::string_view text(f.field.data(), ::strnlen(f.field.data(), f.field.size()));
        key.Set(name, TextValue(platform::Utf8ToUtf16(text)));
    }
    void operator()(const char* name, FontNameField f) const { (*this)(name, Utf8Field{f.s.szFontName, f.fallback}); }
    void operator()(const char* name, Utf16Field f) const {
        key.Set(name, TextValue(std::u16string_view(f.field.data(), platform::WideLength(f.field.data(), f.field.size()))));
    }
};

// A number of the service settings: a dword within [low, high], else the
// default, with a word on why.
int QueryRange(const platform::RegistryKey& key, const char* name, int low, int high, int fallback) {
    return static_cast<int>(CheckedNumber(key, name, static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high),
                                          fallback)
                                .value_or(static_cast<std::uint32_t>(fallback)));
}

// The switches read at start, on unless a dword 0 turns them off:
// bCharsetRouting, bHttpsOrigins, bStatusPage; bAccessLog the other way.
// Any dword counts, as for the nine values' flags.
bool QuerySwitch(const platform::RegistryKey& key, const char* name, bool fallback = true) {
    return CheckedNumber(key, name, 0, kAnyDword, fallback ? 1 : 0).value_or(fallback ? 1 : 0) != 0;
}

std::string QueryUtf8(const platform::RegistryKey& key, const char* name, const std::string& fallback) {
    std::optional<std::u16string> t = CheckedText(key, name, platform::Utf8ToUtf16(fallback));
    return t ? platform::Utf16ToUtf8(*t) : fallback;
}

// szOutput: a form Ruv writes, its name lower-cased; "" is the default,
// anything else the default with a line.
std::string QueryOutput(const platform::RegistryKey& key, const std::string& fallback) {
    const std::string text = QueryUtf8(key, "szOutput", fallback);
    unicodeconv::OutputForm form;
    if (text.empty()) return fallback;
    if (unicodeconv::OutputFormNamed(text, form)) return std::string(unicodeconv::OutputFormText(form));
    std::string why = "szOutput: \"";
    why.append(ShownText(text)).append("\" is not font, ncr, shift_jis, euc-jp, iso-2022-jp, gbk, big5 or euc-kr; using \"");
    ReportSettingProblem(why.append(fallback).append("\""));
    return fallback;
}

ServiceSettings LoadServiceSettings(const platform::RegistryKey& key) {
    const ServiceSettings d;
    ServiceSettings v;
    v.listenAddress = QueryUtf8(key, "szListenAddress", d.listenAddress);
    v.listenPort = static_cast<std::uint16_t>(QueryRange(key, "iListenPort", 1, 65535, d.listenPort));
    v.allowedClients = QueryUtf8(key, "szAllowedClients", d.allowedClients);
    v.sendPauseMs = QueryRange(key, "iSendPauseMs", 0, 1000, d.sendPauseMs);
    v.maxConnections = QueryRange(key, "iMaxConnections", 1, 65535, d.maxConnections);
    v.requestTimeoutS = QueryRange(key, "iRequestTimeoutS", 1, 3600, d.requestTimeoutS);
    v.idleTimeoutS = QueryRange(key, "iIdleTimeoutS", 1, 86400, d.idleTimeoutS);
    v.originTimeoutS = QueryRange(key, "iOriginTimeoutS", 1, 86400, d.originTimeoutS);
    v.accessLog = QuerySwitch(key, "bAccessLog", d.accessLog);
    v.statusPage = QuerySwitch(key, "bStatusPage", d.statusPage);
    v.output = QueryOutput(key, d.output);
    v.images = QuerySwitch(key, "bImages", d.images);
    v.imageMaxWidth = QueryRange(key, "iImageMaxWidth", 0, 65535, d.imageMaxWidth);
    return v;
}

// The service values the options dialog sets. They are written only when
// they differ from their defaults or the file already held them, so a first
// start still writes the nine values alone.
void SaveServiceSettings(platform::RegistryWriter& writer, const platform::RegistryKey* old,
                         const ServiceSettings& v) {
    const ServiceSettings d;
    auto held = [&](const char* name) {
        std::size_t size = 0;
        std::uint8_t probe[kTextBytes];
        return old != nullptr && old->Query(name, probe, sizeof probe, &size);
    };
    if (v.listenAddress != d.listenAddress || held("szListenAddress"))
        writer.Set("szListenAddress", TextValue(platform::Utf8ToUtf16(v.listenAddress)));
    if (v.allowedClients != d.allowedClients || held("szAllowedClients"))
        writer.Set("szAllowedClients", TextValue(platform::Utf8ToUtf16(v.allowedClients)));
    if (v.sendPauseMs != d.sendPauseMs || held("iSendPauseMs"))
        writer.Set("iSendPauseMs", platform::DwordValue(static_cast<std::uint32_t>(v.sendPauseMs)));
}

constexpr const char* kDialogServiceValues[] = {"szListenAddress", "szAllowedClients", "iSendPauseMs"};

// The profile sections go on as the file held them, values and all: Ruv
// never writes a profile of its own.
void CopyProfileSections(platform::RegistryWriter& writer, const std::vector<std::string>& sections) {
    std::vector<std::string> copied;
    for (const std::string& section : sections) {
        if (ProfileNameOf(section).empty()) continue;
        if (std::any_of(copied.begin(), copied.end(), [&](const std::string& c) { return platform::EqualsNoCase(c, section); }))
            continue;
        copied.push_back(section);
        platform::RegistryKey profile;
        if (!profile.Open(platform::SettingsFilePath(), section)) continue;
        writer.BeginSection(section);
        for (const auto& [name, value] : profile.values()) writer.Set(name, value);
    }
}

}  // namespace

std::uint16_t ListenPort() { return CopyServiceSettings().listenPort; }

int LoadSettings() {
    platform::RegistryKey key;
    const std::string file = platform::SettingsFilePath();
    if (!key.Open(file, kSettingsKey)) return 0;
    for (const std::string& problem : SettingsFileProblems(file, kSettingsKey, key)) ReportSettingProblem(problem);

    // Gathered first, then set in one step under the lock: connection
    // threads never see a half-loaded record.
    Settings s = CopySettings();
    ForEachStoredValue(s, Loader{key});
    const ServiceSettings service = LoadServiceSettings(key);
    SetServiceSettings(service);
    SetCharsetRouting(QuerySwitch(key, "bCharsetRouting"));
    const bool httpsOrigins = QuerySwitch(key, "bHttpsOrigins");
    SetHttpsOrigins(httpsOrigins);
    SetProfiles(ReadProfiles(file, key.sections(), s, service.sendPauseMs, httpsOrigins));

    std::lock_guard<std::mutex> lock(SettingsMutex());
    settings = s;
    return 1;
}

int SaveSettings() {
    platform::RegistryKey old;
    const bool hadFile = old.Open(platform::SettingsFilePath(), kSettingsKey);
    platform::RegistryWriter key;
    if (!key.Create(platform::SettingsFilePath(), kSettingsKey)) return 0;
    Settings s = CopySettings();
    ForEachStoredValue(s, Saver{key});
    SaveServiceSettings(key, hadFile ? &old : nullptr, CopyServiceSettings());
    // Values Ruv only reads (iListenPort, bCharsetRouting, ...) and any a
    // person added stay as they were: the dialog's OK must not lose them.
    if (hadFile) {
        for (const auto& entry : old.values()) {
            const std::string& name = entry.first;
            bool ours = false;
            ForEachStoredValue(s, [&](const char* n, auto&&) { ours = ours || platform::EqualsNoCase(name, n); });
            for (const char* n : kDialogServiceValues) ours = ours || platform::EqualsNoCase(name, n);
            if (!ours) key.Set(name, entry.second);
        }
        CopyProfileSections(key, old.sections());
    }
    return key.Close() ? 1 : 0;
}

const Settings& DefaultSettings() {
    static const Settings defaults = [] {
        Settings s;
        SetDefaultSettings(s);
        return s;
    }();
    return defaults;
}

void InitSettings() {
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        settings = DefaultSettings();
    }
    SetServiceSettings(ServiceSettings{});
    SetCharsetRouting(true);
    SetHttpsOrigins(true);
    serviceStopped.store(0);
    if (LoadSettings() == 0) SaveSettings();
    LoadSettings();

    std::lock_guard<std::mutex> lock(SettingsMutex());
    SetLogFlag(settings.bDebug);
    SetSendPause(SendPauseMs());
    if (settings.tLangPack[0] == 0)
        std::memcpy(settings.tLangPack, DefaultSettings().tLangPack, sizeof settings.tLangPack);
}
