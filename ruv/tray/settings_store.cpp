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
#include "ruv/engine/settings.h"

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

// The port the proxy listens on, read at start; not one of the nine, so a
// file without it (every file Ruv writes) means the browser's usual port.
std::uint16_t listenPort = kProxyPort;

std::uint16_t QueryListenPort(const platform::RegistryKey& key) {
    std::optional<std::uint32_t> port = key.QueryDword("iListenPort");
    if (!port || *port < 1 || *port > 65535) return kProxyPort;
    return static_cast<std::uint16_t>(*port);
}

// The switches read at start like the port, on unless a dword 0 turns them
// off: bCharsetRouting, bHttpsOrigins.
bool QuerySwitch(const platform::RegistryKey& key, const char* name) {
    std::optional<std::uint32_t> on = key.QueryDword(name);
    return !on || *on != 0;
}

}  // namespace

std::uint16_t ListenPort() { return listenPort; }

int LoadSettings() {
    platform::RegistryKey key;
    if (!key.Open(platform::SettingsFilePath(), kSettingsKey)) return 0;

    // Gathered first, then set in one step under the lock: connection
    // threads never see a half-loaded record.
    Settings s = CopySettings();
    ForEachStoredValue(s, Loader{key});
    listenPort = QueryListenPort(key);
    SetCharsetRouting(QuerySwitch(key, "bCharsetRouting"));
    SetHttpsOrigins(QuerySwitch(key, "bHttpsOrigins"));

    std::lock_guard<std::mutex> lock(SettingsMutex());
    settings = s;
    return 1;
}

int SaveSettings() {
    platform::RegistryWriter key;
    if (!key.Create(platform::SettingsFilePath(), kSettingsKey)) return 0;
    Settings s = CopySettings();
    ForEachStoredValue(s, Saver{key});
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
    listenPort = kProxyPort;
    SetCharsetRouting(true);
    SetHttpsOrigins(true);
    serviceStopped.store(0);
    if (LoadSettings() == 0) SaveSettings();
    LoadSettings();

    std::lock_guard<std::mutex> lock(SettingsMutex());
    SetLogFlag(settings.bDebug);
    if (settings.tLangPack[0] == 0)
        std::memcpy(settings.tLangPack, DefaultSettings().tLangPack, sizeof settings.tLangPack);
}
