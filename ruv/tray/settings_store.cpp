#include "ruv/tray/settings_store.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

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

platform::RegValue MultibyteValue(const char* field, std::size_t room) {
    return TextValue(platform::Utf8ToUtf16(std::string_view(field, ::strnlen(field, room))));
}

platform::RegValue WideValue(const char16_t* field, std::size_t room) {
    return TextValue(std::u16string_view(field, platform::WideLength(field, room)));
}

}  // namespace

int LoadSettings() {
    platform::RegistryKey key;
    if (!key.Open(platform::SettingsFilePath(), kSettingsKey)) return 0;

    // Gathered first, then set in one step under the lock: connection
    // threads never see a half-loaded record.
    Settings s = CopySettings();
    if (auto v = QueryNumber(key, "bConvertPlainText", s.bConvertPlainText)) s.bConvertPlainText = *v;
    if (auto v = QueryNumber(key, "bUseProxy", s.bUseProxy)) s.bUseProxy = *v;
    if (auto t = QueryText(key, "szProxyServer"))
        platform::CopyUtf8Cut(platform::Utf16ToUtf8(*t), s.szProxyServer, sizeof s.szProxyServer);
    if (auto t = QueryText(key, "szProxyPort"))
        platform::CopyUtf8Cut(platform::Utf16ToUtf8(*t), s.szProxyPort, sizeof s.szProxyPort);
    if (auto t = QueryText(key, "szFontName")) SetFontName(s, platform::Utf16ToUtf8(*t).c_str());
    if (auto v = QueryNumber(key, "iFontSize", s.iFontSize)) s.iFontSize = *v;
    if (auto t = QueryText(key, "tDefaultConnection"))
        platform::CopyWideCut(*t, s.tDefaultConnection, SETTINGS_CONNECTION_ROOM);
    if (auto t = QueryText(key, "tLangPack")) platform::CopyWideCut(*t, s.tLangPack, SETTINGS_LANG_PACK_ROOM);
    if (auto v = QueryNumber(key, "bDebug", s.bDebug)) s.bDebug = *v;

    std::lock_guard<std::mutex> lock(SettingsMutex());
    settings = s;
    return 1;
}

int SaveSettings() {
    platform::RegistryWriter key;
    if (!key.Create(platform::SettingsFilePath(), kSettingsKey)) return 0;
    Settings s = CopySettings();
    key.Set("bConvertPlainText", platform::DwordValue(static_cast<std::uint32_t>(s.bConvertPlainText)));
    key.Set("bUseProxy", platform::DwordValue(static_cast<std::uint32_t>(s.bUseProxy)));
    key.Set("szProxyServer", MultibyteValue(s.szProxyServer, sizeof s.szProxyServer));
    key.Set("szProxyPort", MultibyteValue(s.szProxyPort, sizeof s.szProxyPort));
    key.Set("szFontName", MultibyteValue(s.szFontName, sizeof s.szFontName));
    key.Set("iFontSize", platform::DwordValue(static_cast<std::uint32_t>(s.iFontSize)));
    key.Set("tDefaultConnection", WideValue(s.tDefaultConnection, SETTINGS_CONNECTION_ROOM));
    key.Set("tLangPack", WideValue(s.tLangPack, SETTINGS_LANG_PACK_ROOM));
    key.Set("bDebug", platform::DwordValue(static_cast<std::uint32_t>(s.bDebug)));
    return key.Close() ? 1 : 0;
}

void InitSettings() {
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        SetDefaultSettings(settings);
    }
    serviceStopped.store(0);
    if (LoadSettings() == 0) SaveSettings();
    LoadSettings();

    std::lock_guard<std::mutex> lock(SettingsMutex());
    SetLogFlag(settings.bDebug);
    if (settings.tLangPack[0] == 0) platform::CopyWideCut(u"ruvjpn.dll", settings.tLangPack, SETTINGS_LANG_PACK_ROOM);
}
