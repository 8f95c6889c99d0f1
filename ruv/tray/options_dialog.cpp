#include "ruv/tray/options_dialog.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialup.h"
#include "platform/text.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/profiles.h"
#include "ruv/engine/send_pause.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"
#include "ruv/tray/network_fields.h"
#include "ruv/tray/resource.h"
#include "ruv/tray/shell.h"
#include "ruv/tray/settings_store.h"

namespace {

// The list says what each pack is; the settings keep the file name, which
// is what older settings files hold.
struct PackEntry {
    std::u16string_view file;
    std::u16string_view shown;
};
// Searched in both directions, by ShownPack and by PackFile, so neither column may hold a
// duplicate.
constexpr PackEntry kPacks[] = {
    {u"ruvjpn.dll", u"Japanese (ruvjpn.dll)"},
    {u"ruvbig5.dll", u"Traditional Chinese (ruvbig5.dll)"},
    {u"ruvgb.dll", u"Simplified Chinese (ruvgb.dll)"},
};

// The list's text for a stored pack name; any other name as it is.
std::u16string_view ShownPack(std::u16string_view file) {
    for (const PackEntry& p : kPacks)
        if (file == p.file) return p.shown;
    return file;
}

// The file name behind the list's text; a typed name as it is.
std::u16string_view PackFile(std::u16string_view text) {
    for (const PackEntry& p : kPacks)
        if (text == p.shown) return p.file;
    // The result may be the argument itself and lives only as long as the text passed in.
    // Confirming copies it with TextCut within the same expression.
    return text;
}
constexpr int kMaxFontSize = 7;
// What the dialog takes of a text before converting it (units without the
// terminator).
constexpr std::size_t kPathUnits = 259;

std::u16string_view WideField(const char16_t* field, std::size_t room) {
    return {field, platform::WideLength(field, room)};
}

// strnlen stops at `room`, so a field filled to its last byte without a terminator is not read
// past its end. The view points into `field`, which must outlive it.
std::string_view MultibyteField(const char* field, std::size_t room) { return {field, ::strnlen(field, room)}; }

// At most `units` UTF-16 units of a control's text, no pair split.
std::u16string TextCut(std::u16string_view text, std::size_t units) {
    // One unit more than asked for, to leave room for the terminator.
    std::vector<char16_t> field(units + 1);
    std::size_t n = platform::CopyWideCut(text, field.data(), field.size());
    return std::u16string(field.data(), n);
}

std::u16string TextCut(DialogWindow& dialog, int id, std::size_t units) { return TextCut(dialog.ItemText(id), units); }

// A line per profile in their order: its name, whom it serves, what it sets.
std::string ProfilesShown() {
    std::string text;
    for (const Profile& p : CopyProfiles())
        text.append(text.empty() ? "" : "\n").append(p.name).append(": ").append(ProfileConditions(p)).append(" - ").append(ProfileValues(p));
    return text.empty() ? std::string("None; they are written in the settings file.") : text;
}

int Opening(DialogWindow& dialog) {
    dialog.SetForeground();
    dialog.SetCaption(Caption());
    Settings now = CopySettings();
    dialog.SetChecked(IDC_CONVERT_PLAIN_TEXT, now.bConvertPlainText != 0);
    dialog.SetChecked(IDC_USE_PROXY, now.bUseProxy != 0);
    dialog.SetItemText(IDC_PROXY_SERVER,
                       platform::Utf8ToUtf16(MultibyteField(now.szProxyServer, sizeof now.szProxyServer)));
    dialog.SetItemText(IDC_PROXY_PORT, platform::Utf8ToUtf16(MultibyteField(now.szProxyPort, sizeof now.szProxyPort)));
    dialog.EnableItem(IDC_PROXY_SERVER, now.bUseProxy != 0);
    dialog.EnableItem(IDC_PROXY_PORT, now.bUseProxy != 0);
    dialog.SetItemText(IDC_FONT_NAME, platform::Utf8ToUtf16(MultibyteField(now.szFontName, sizeof now.szFontName)));
    std::string size = std::to_string(static_cast<std::uint32_t>(now.iFontSize));
    dialog.SetItemText(IDC_FONT_SIZE, platform::Utf8ToUtf16(size));
    FillConnectionList(dialog);
    for (const PackEntry& p : kPacks) dialog.ComboAddString(IDC_LANG_PACK, p.shown);
    dialog.ComboSelectString(IDC_LANG_PACK, 0, ShownPack(WideField(now.tLangPack, SETTINGS_LANG_PACK_ROOM)));
    ServiceSettings service = CopyServiceSettings();
    dialog.SetItemText(IDC_LISTEN_ADDRESS, platform::Utf8ToUtf16(service.listenAddress));
    dialog.SetItemText(IDC_ALLOWED_CLIENTS, platform::Utf8ToUtf16(service.allowedClients));
    dialog.SetItemText(IDC_SEND_PAUSE, platform::Utf8ToUtf16(std::to_string(service.sendPauseMs)));
    dialog.SetItemText(IDC_PROFILES, platform::Utf8ToUtf16(ProfilesShown()));
    return 1;
}

// The network fields, all good, or the first refusal shown and none.
std::optional<ServiceSettings> NetworkFields(DialogWindow& dialog) {
    CheckedField<std::string> listen = CheckListenAddress(dialog.ItemText(IDC_LISTEN_ADDRESS));
    CheckedField<std::string> clients = CheckAllowedClients(dialog.ItemText(IDC_ALLOWED_CLIENTS));
    CheckedField<int> pause = CheckSendPause(dialog.ItemText(IDC_SEND_PAUSE));
    // The problems are taken in the order of the fields, so of several bad entries the user hears
    // of the uppermost first.
    for (const std::u16string* problem : {&listen.problem, &clients.problem, &pause.problem}) {
        if (problem->empty()) continue;
        ShowMessage(Owner::None, *problem, MessageButtons::Ok);
        return std::nullopt;
    }
    // Starts from the current values, so whatever the dialog has no field for is kept.
    ServiceSettings service = CopyServiceSettings();
    // An empty problem means that a value is present, so the three results can be dereferenced.
    service.listenAddress = *listen.value;
    service.allowedClients = *clients.value;
    service.sendPauseMs = *pause.value;
    return service;
}

void Confirming(DialogWindow& dialog) {
    // Checked before anything is taken: a refused entry changes nothing.
    std::optional<ServiceSettings> service = NetworkFields(dialog);
    if (!service) return;

    std::u16string pack = TextCut(PackFile(dialog.ItemText(IDC_LANG_PACK)), kPathUnits);
    // A cleared field asks for the default pack.
    if (pack.empty()) pack = WideField(DefaultSettings().tLangPack, SETTINGS_LANG_PACK_ROOM);
    // Comes before the writes to `settings` below, so a pack that cannot be loaded leaves the
    // proxy, font and service values as they were, and the dialog stays open.
    if (!SwitchLanguagePack(pack)) {
        ShowMessage(Owner::None, u"Can not load Language Pack.", MessageButtons::Ok);
        return;
    }

    std::string server = platform::Utf16ToUtf8(TextCut(dialog, IDC_PROXY_SERVER, kPathUnits));
    std::string port = platform::Utf16ToUtf8(dialog.ItemText(IDC_PROXY_PORT));
    bool useProxy = dialog.IsChecked(IDC_USE_PROXY);
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        settings.bConvertPlainText = dialog.IsChecked(IDC_CONVERT_PLAIN_TEXT) ? 1 : 0;
        settings.bUseProxy = useProxy ? 1 : 0;
        // The cut at 259 units does not bound the bytes: one unit can take three bytes in UTF-8.
        // The copy is therefore cut again to the size of the field.
        platform::CopyUtf8Cut(server, settings.szProxyServer, sizeof settings.szProxyServer);
        platform::CopyUtf8Cut(port, settings.szProxyPort, sizeof settings.szProxyPort);
        // An upstream proxy without a server or port: the dialog stays open,
        // the values so far are in force, nothing is saved.
        if (useProxy && (settings.szProxyServer[0] == 0 || settings.szProxyPort[0] == 0)) return;
    }

    std::string font = platform::Utf16ToUtf8(dialog.ItemText(IDC_FONT_NAME));
    // Text that is not a number counts as 0 and a larger number is lowered: "abc" gives 0, "12"
    // gives 7.
    std::uint32_t size = ParseDialogNumber(dialog.ItemText(IDC_FONT_SIZE)).value_or(0);
    if (size > kMaxFontSize) size = kMaxFontSize;
    std::u16string connection = dialog.ItemText(IDC_CONNECTION);
    {
        // The lock was given up while the controls were read, so another thread may briefly see
        // the new proxy values with the old font.
        std::lock_guard<std::mutex> lock(SettingsMutex());
        SetFontName(settings, font.empty() ? DefaultSettings().szFontName : font.c_str());
        settings.iFontSize = static_cast<int32_t>(size);
        platform::CopyWideCut(connection, settings.tDefaultConnection, SETTINGS_CONNECTION_ROOM);
    }
    // The listener and the allowed clients take theirs at the next start;
    // the pause holds for the sends from now on.
    SetServiceSettings(*service);
    ApplySendPause(service->sendPauseMs);
    // Comes after the last change, so what is saved includes the values set above.
    SaveSettings();
    dialog.EndDialog(1);
}

}  // namespace

void FillConnectionList(DialogWindow& dialog) {
    std::vector<std::u16string> entries;
    if (!platform::EnumDialUpEntries(&entries) || entries.empty()) return;
    for (const std::u16string& name : entries) dialog.ComboAddString(IDC_CONNECTION, name);
    Settings now = CopySettings();
    // `now` must stay a named copy, since WideField returns a view into it.
    dialog.ComboSelectString(IDC_CONNECTION, 0, WideField(now.tDefaultConnection, SETTINGS_CONNECTION_ROOM));
}

int OptionsDlgProc(DialogWindow& dialog, DialogMessage message, int command, int notification) {
    if (message == DialogMessage::InitDialog) return Opening(dialog);
    switch (command) {
        case IDOK: Confirming(dialog); break;
        case IDCANCEL: dialog.EndDialog(0); break;
        case IDC_USE_PROXY:
            if (notification == BN_CLICKED) {
                // The state is read from the box rather than toggled, so the two fields cannot
                // drift from it.
                bool on = dialog.IsChecked(IDC_USE_PROXY);
                dialog.EnableItem(IDC_PROXY_SERVER, on);
                dialog.EnableItem(IDC_PROXY_PORT, on);
            }
            break;
        default: break;
    }
    return 0;
}
