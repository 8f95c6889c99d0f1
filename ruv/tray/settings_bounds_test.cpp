// The ranges and defaults of the service values as the README's settings
// table gives them, written here as numbers: each value is taken at the top
// of its range and replaced by its default one past it, and an absent value
// is its default.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/service_settings.h"
#include "ruv/tray/settings_store.h"
#include "testsupport/support.h"

namespace {

struct Ranged {
    const char* name;
    long top;
    int fallback;
    std::function<int()> read;
};

std::string Dword(const char* name, long value) {
    char line[64];
    std::snprintf(line, sizeof line, "\"%s\"=dword:%08lx\n", name, value);
    return line;
}

TEST(SettingsBounds, ServiceValuesTakeTheirRangeElseDefault) {
    testsupport::TempHome home;
    const std::string file = platform::SettingsFilePath();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    const std::vector<Ranged> values = {
        {"iSendPauseMs", 1000, 50, [] { return CopyServiceSettings().sendPauseMs; }},
        {"iMaxConnections", 65535, 512, [] { return CopyServiceSettings().maxConnections; }},
        {"iRequestTimeoutS", 3600, 30, [] { return CopyServiceSettings().requestTimeoutS; }},
        {"iIdleTimeoutS", 86400, 300, [] { return CopyServiceSettings().idleTimeoutS; }},
        {"iOriginTimeoutS", 86400, 60, [] { return CopyServiceSettings().originTimeoutS; }},
        {"iListenPort", 65535, 8000, [] { return static_cast<int>(ListenPort()); }},
    };
    for (const Ranged& v : values) {
        SCOPED_TRACE(v.name);
        for (const long written : {-1L, v.top, v.top + 1}) {
            ClearSettingProblems();
            testsupport::WriteFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n" +
                                             (written < 0 ? std::string() : Dword(v.name, written)));
            InitSettings();
            EXPECT_EQ(v.read(), written == v.top ? v.top : v.fallback) << written;
            EXPECT_EQ(SettingProblems().size(), written > v.top ? 1u : 0u) << written;
        }
    }
    ClearSettingProblems();
    SetServiceSettings(ServiceSettings{});
}

}  // namespace
