#include "ruv/tray/settings_store.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>

#include "libruv.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/settings_file_check.h"

namespace {

// Every text is stored as 520 bytes of UTF-16 with its terminator: a
// stored text longer than 259 characters is not loaded at all.
constexpr std::size_t kTextBytes = 520;
constexpr std::size_t kTextUnits = kTextBytes / 2;

// A number as the key holds it, over the field's present value (shorter
// data leaves the field's upper bytes as they were).
std::optional<int32_t> QueryNumber(const platform::RegistryKey& key, const char* name, int32_t now) {
    std::uint8_t bytes[4];
    auto u = static_cast<std::uint32_t>(now);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
    std::size_t size = 0;
    if (!key.Query(name, bytes, sizeof bytes, &size)) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// A text up to its first terminator.
std::optional<std::u16string> QueryText(const platform::RegistryKey& key, const char* name) {
    std::uint8_t bytes[kTextBytes];
    std::size_t size = 0;
    if (!key.Query(name, bytes, sizeof bytes, &size)) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

// A text field as it is saved: cut so it fits the 520-byte buffer.
platform::RegValue TextValue(std::u16string_view text) {
    char16_t buffer[kTextUnits];
    std::size_t n = platform::CopyWideCut(text, buffer, kTextUnits);
    return platform::StringValue(std::u16string_view(buffer, n));
}

// szFontName, which is set together with its length.
struct FontNameField {
    Settings& s;
};

// The nine values as the file names them, in the order they are written,
// each with the field it fills; a field's type says how it is stored (a
// number, or a text kept as UTF-8 or UTF-16). Their defaults are those of
// SetDefaultSettings.
template <class Visit>
void ForEachStoredValue(Settings& s, Visit&& visit) {
    visit("bConvertPlainText", s.bConvertPlainText);
    visit("bUseProxy", s.bUseProxy);
    visit("szProxyServer", std::span<char>(s.szProxyServer));
    visit("szProxyPort", std::span<char>(s.szProxyPort));
    visit("szFontName", FontNameField{s});
    visit("iFontSize", s.iFontSize);
    visit("tDefaultConnection", std::span<char16_t>(s.tDefaultConnection));
    visit("tLangPack", std::span<char16_t>(s.tLangPack));
    visit("bDebug", s.bDebug);
}

// Over the field's present value: a value that is missing or too long
// leaves the field as it was.
struct Loader {
    const platform::RegistryKey& key;
    void operator()(const char* name, int32_t& field) const {
        if (auto v = QueryNumber(key, name, field)) field = *v;
    }
    void operator()(const char* name, std::span<char> field) const {
        if (auto t = QueryText(key, name)) platform::CopyUtf8Cut(platform::Utf16ToUtf8(*t), field.data(), field.size());
    }
    void operator()(const char* name, FontNameField field) const {
        if (auto t = QueryText(key, name)) SetFontName(field.s, platform::Utf16ToUtf8(*t).c_str());
    }
    void operator()(const char* name, std::span<char16_t> field) const {
        if (auto t = QueryText(key, name)) platform::CopyWideCut(*t, field.data(), field.size());
    }
};

struct Saver {
    platform::RegistryWriter& key;
    void operator()(const char* name, int32_t field) const {
        key.Set(name, platform::DwordValue(static_cast<std::uint32_t>(field)));
    }
    void operator()(const char* name, std::span<const char> field) const {
        std::string_view text(field.data(), ::strnlen(field.data(), field.size()));
        key.Set(name, TextValue(platform::Utf8ToUtf16(text)));
    }
    void operator()(const char* name, FontNameField field) const {
        (*this)(name, std::span<const char>(field.s.szFontName));
    }
    void operator()(const char* name, std::span<const char16_t> field) const {
        key.Set(name, TextValue(std::u16string_view(field.data(), platform::WideLength(field.data(), field.size()))));
    }
};

// A number of the service settings: a dword within [low, high], else the
// default, with a word on why.
int QueryRange(const platform::RegistryKey& key, const char* name, int low, int high, int fallback) {
    std::size_t size = 0;
    std::uint8_t probe[kTextBytes];
    if (!key.Query(name, probe, sizeof probe, &size)) return fallback;  // absent: the default, silently
    std::optional<std::uint32_t> v = key.QueryDword(name);
    if (v && *v >= static_cast<std::uint32_t>(low) && *v <= static_cast<std::uint32_t>(high))
        return static_cast<int>(*v);
    std::string why = std::string(name) + ": ";
    why += v ? std::to_string(*v) + " is" : std::string("the value is not a dword: it is");
    why += " not a number from " + std::to_string(low) + " to " + std::to_string(high) + "; using " +
           std::to_string(fallback);
    ReportSettingProblem(why);
    return fallback;
}

// The switches read at start, on unless a dword 0 turns them off:
// bCharsetRouting, bHttpsOrigins, bStatusPage; bAccessLog the other way.
bool QuerySwitch(const platform::RegistryKey& key, const char* name, bool fallback = true) {
    std::optional<std::uint32_t> on = key.QueryDword(name);
    if (!on) return fallback;
    return *on != 0;
}

std::string QueryUtf8(const platform::RegistryKey& key, const char* name, const std::string& fallback) {
    std::optional<std::u16string> t = QueryText(key, name);
    return t ? platform::Utf16ToUtf8(*t) : fallback;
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
    SetServiceSettings(LoadServiceSettings(key));
    SetCharsetRouting(QuerySwitch(key, "bCharsetRouting"));
    SetHttpsOrigins(QuerySwitch(key, "bHttpsOrigins"));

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
