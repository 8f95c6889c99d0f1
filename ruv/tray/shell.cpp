#include "ruv/tray/shell.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "libruv.h"
#include "platform/paths.h"
#include "platform/pressure.h"
#include "platform/text.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/host_name.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/port_holder.h"
#include "ruv/engine/profiles.h"
#include "ruv/engine/secure_cookies.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/engine/tls_origins.h"
#include "ruv/tray/resource.h"
#include "ruv/tray/settings_store.h"
#include "ruv/tray/tray_menu.h"

namespace {

constexpr std::u16string_view kProduct = u"Ruv";
constexpr std::u16string_view kVersion = u"Ver.0.8";

// Goes from None to Alive, or straight to Destroyed when the start is refused. Only AttachFrontEnd
// leads back to None.
enum class WindowState { None, Alive, Destroyed };

// Borrowed from the caller of AttachFrontEnd and never freed here.
FrontEnd* ui = nullptr;
WindowState window = WindowState::None;
bool askingToExit = false;
bool startRefused = false;
platform::MemoryPressureWatch pressureWatch;
// A notice that is queued or on screen; notices that come meanwhile are the
// same news and would only pile up boxes.
std::atomic<bool> lowMemoryPending{false};

// The line after "Can not start": whether the Ruv that runs already is in
// the way (use it) or another program (free the port), and the settings
// that move this one elsewhere.
std::string ListenAdvice() {
    const std::string file = platform::SettingsFilePath();
    const std::vector<ListenEndpoint> taken = PortsInUse();
    if (taken.empty()) return "Check szListenAddress and iListenPort in " + file + ".";
    const ListenEndpoint& first = taken.front();
    const std::string at = platform::FormatEndpoint(first.address, first.port);
    const std::uint16_t other = first.port == 65535 ? 8000 : static_cast<std::uint16_t>(first.port + 1);
    char dword[16];
    std::snprintf(dword, sizeof dword, "%08x", static_cast<unsigned>(other));
    const std::string elsewhere = "another port (\"iListenPort\"=dword:" + std::string(dword) + " is " +
                                  std::to_string(other) + ") or other addresses (szListenAddress) in " + file + ".";
    if (AskPortHolder(first.address, first.port) == PortHolder::Ruv)
        return "Another Ruv already serves " + at + " (its status page answers there): use that one, or give this one " +
               elsewhere;
    return "Another program, not Ruv, holds " + at + ": end it, or give Ruv " + elsewhere;
}

int OnCreate() {
    // Each address that cannot be listened on is reported; only with none
    // left is the start refused.
    if (OpenListeners(CopyServiceSettings().listenAddress, ListenPort()) == 0) {
        // Mostly a second Ruv, or another program on the port.
        std::string why;
        for (const std::string& failure : ListenFailures()) why += (why.empty() ? "" : "; ") + failure;
        ui->Report(Caption(), platform::Utf8ToUtf16("Can not start: " + why + ".\n" + ListenAdvice()));
        return -1;
    }
    if (!StartAcceptThread()) {
        StopListener();
        ui->Report(Caption(), u"Can not start: no thread to accept browsers.");
        return -1;
    }
    FrontEnd* frontEnd = ui;
    pressureWatch.Start([frontEnd] {
        if (!lowMemoryPending.exchange(true)) frontEnd->Post(ShellEvent::LowMemory);
    });
    AddTrayIcon();
    return 0;
}

// Also runs after a refused start, so stopping the watch and removing the icon must work when
// neither was ever begun.
void OnDestroy() {
    StopListener();
    pressureWatch.Stop();
    DeleteTrayIcon();
    // A start without a listener failed: a service manager must see that.
    ui->PostQuit(startRefused ? 1 : 0);
}

void OnClose() {
    if (window != WindowState::Alive || askingToExit) return;
    // Further Close events are ignored while the question is on screen, so it cannot appear twice.
    askingToExit = true;
    ui->BringToForeground();
    int answer = ShowMessage(Owner::HiddenWindow, u"Do you want to exit?", MessageButtons::YesNoDefaultNo);
    askingToExit = false;
    if (answer == IDYES) DestroyHiddenWindow();
}

void OnLowMemory() {
    if (window == WindowState::Alive) ShowMessage(Owner::HiddenWindow, u"MEMORY IS LOW", MessageButtons::Ok);
    // Cleared even when no box was shown; otherwise no later notice would ever be posted.
    lowMemoryPending.store(false);
}

}  // namespace

std::string ListeningText() {
    const std::vector<std::string> endpoints = ListeningEndpoints();
    std::string listening;
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        // Three endpoints a, b and c give "a, b and c", two give "a and b", and none gives an
        // empty text.
        if (i > 0) listening += i + 1 == endpoints.size() ? " and " : ", ";
        listening += endpoints[i];
    }
    return listening;
}

std::string PackText() {
    Settings now = CopySettings();
    std::string pack = platform::Utf16ToUtf8(
        std::u16string_view(now.tLangPack, platform::WideLength(now.tLangPack, SETTINGS_LANG_PACK_ROOM)));
    return pack + (ActivePackHasEntry() ? "" : " (not loaded)");
}

std::string ReadyText() {
    return "listening on " + ListeningText() + ", language pack " + PackText() + ", settings " +
           platform::SettingsFilePath();
}

std::u16string Caption() {
    std::u16string caption(kProduct);
    caption += u' ';
    caption += kVersion;
    return caption;
}

void AttachFrontEnd(FrontEnd* frontEnd) {
    ui = frontEnd;
    window = WindowState::None;
    askingToExit = false;
    startRefused = false;
    lowMemoryPending.store(false);
}

int ShowMessage(Owner owner, std::u16string_view text, MessageButtons buttons) {
    // With no front end to ask, a question is answered No, so nothing is confirmed on the user's
    // behalf.
    if (ui == nullptr) return buttons == MessageButtons::Ok ? IDOK : IDNO;
    return ui->MessageBox(owner == Owner::HiddenWindow, Caption(), text, buttons);
}

void AddTrayIcon() { ui->AddIcon(); }

void DeleteTrayIcon() { ui->RemoveIcon(); }

int WindowProc(ShellEvent event, int mouseMessage) {
    switch (event) {
        case ShellEvent::Create: return OnCreate();
        case ShellEvent::Destroy: DestroyHiddenWindow(); return 0;
        case ShellEvent::Close: OnClose(); return 0;
        case ShellEvent::LowMemory: OnLowMemory(); return 0;
        case ShellEvent::TrayNotify:
            // Only a tap opens the menu; other mouse messages do nothing.
            if (window == WindowState::Alive && mouseMessage == WM_LBUTTONDOWN && ui != nullptr) ShowTrayMenu(*ui);
            return 0;
    }
    return 0;
}

void OnEndSignal(platform::EndSignal signal) {
    switch (signal) {
        // Terminate ends without a question; the other two signals act like Close, and the user
        // may still answer No.
        case platform::EndSignal::Terminate: DestroyHiddenWindow(); break;
        case platform::EndSignal::Interrupt:
        case platform::EndSignal::HangUp: WindowProc(ShellEvent::Close); break;
        case platform::EndSignal::None: break;
    }
}

void CreateHiddenWindow() {
    if (window != WindowState::None) return;
    if (WindowProc(ShellEvent::Create) == -1) {
        // Must be set before the teardown, as OnDestroy turns it into exit code 1. That quit is
        // posted before RuvMain enters the loop, which still has to find it.
        startRefused = true;
        DestroyHiddenWindow();
        return;
    }
    window = WindowState::Alive;
}

void DestroyHiddenWindow() {
    if (window == WindowState::Destroyed) return;
    // Set before OnDestroy runs, so a second call from within the teardown returns at once.
    window = WindowState::Destroyed;
    OnDestroy();
}

int InitApplication() {
    InitSettings();
    InstallLinkHostNames();
    // Where the Favorites menu looks: there from the first start, so the
    // user finds the folder to put shortcuts in.
    platform::MakeDirs(platform::FavoritesDir());
    if (HttpsOrigins()) KnownTlsOrigins().UseFile(platform::TlsOriginsFilePath());
    // Also with bHttpsOrigins off: a browser still holds the cookies an
    // earlier run let go of Secure, and they must not go out in clear now.
    KnownSecureCookies().UseFile(platform::SecureCookiesFilePath());
    Settings now = CopySettings();
    if (!LoadStartupPack(now.tLangPack) && ui != nullptr) {
        // The second line says where the pack was looked for.
        const std::u16string_view name(now.tLangPack, platform::WideLength(now.tLangPack, SETTINGS_LANG_PACK_ROOM));
        ui->Report(Caption(), u"Can not load Language Pack.\n" + platform::Utf8ToUtf16(PackNotLoadedDetail(name)));
    }
    return 1;
}

int RuvMain(FrontEnd& frontEnd) {
    AttachFrontEnd(&frontEnd);
    InitApplication();
    CreateHiddenWindow();
    int code = frontEnd.RunMessageLoop();
    EndConnections(kConnectionPatience);
    KnownTlsOrigins().Flush();
    CloseLogFile();
    FreeLanguagePack();
    FreeProfiles();
    AttachFrontEnd(nullptr);
    return code;
}
