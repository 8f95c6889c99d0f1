/*
 * Keeps the program's settings record, its lock and two start-up switches. Readers of the record
 * take a whole copy under the mutex, while the switches are relaxed atomics read without it, and
 * HttpsOrigins gives way to the record chosen for the current connection.
 */
#include "ruv/engine/settings.h"

#include <atomic>
#include <cstring>

#include "platform/text.h"
#include "ruv/engine/browser_settings.h"

Settings settings{};

namespace {
std::atomic<bool> charsetRouting{true};
std::atomic<bool> httpsOrigins{true};
}

bool CharsetRouting() { return charsetRouting.load(std::memory_order_relaxed); }
void SetCharsetRouting(bool on) { charsetRouting.store(on, std::memory_order_relaxed); }
bool HttpsOrigins() {
    if (const BrowserSettings* browser = ThisBrowser()) return browser->httpsOrigins;
    return httpsOrigins.load(std::memory_order_relaxed);
}
void SetHttpsOrigins(bool on) { httpsOrigins.store(on, std::memory_order_relaxed); }

std::mutex& SettingsMutex() {
    static std::mutex m;
    return m;
}

Settings CopySettings() {
    std::lock_guard<std::mutex> lock(SettingsMutex());
    return settings;
}

void SetFontName(Settings& s, const char* utf8) {
    s.fontNameLength = static_cast<int32_t>(platform::CopyUtf8Cut(utf8, s.szFontName, sizeof s.szFontName));
}

void SetDefaultSettings(Settings& s) {
    // Assigning a fresh record first clears the fields not named below, so nothing of an earlier
    // one survives.
    s = Settings{};
    s.bConvertPlainText = 1;
    s.bUseProxy = 0;
    SetFontName(s, "CEFONT");
    s.iFontSize = 0;
    s.bDebug = 0;
    platform::CopyWideCut(u"ruvjpn.dll", s.tLangPack, SETTINGS_LANG_PACK_ROOM);
}
