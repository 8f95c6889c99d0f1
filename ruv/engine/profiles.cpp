// The profiles in force, their packs, and the choice of one for a browser.
#include "ruv/engine/profiles.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "platform/text.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/service_settings.h"
#include "ruv/engine/settings.h"

namespace {
// Compared exactly by KnownOutputForm, so "GBK" is not a known form.
constexpr std::array<std::string_view, 8> kOutputForms = {"font", "ncr",  "shift_jis", "euc-jp",
                                                           "iso-2022-jp", "gbk", "big5", "euc-kr"};

// Holds only packs that loaded with their entry, so finding one here means that it can be used.
struct LoadedProfilePack {
    std::u16string name;
    PackRef pack;
};

std::mutex mutex;
std::vector<Profile> current;             // guarded by mutex
std::vector<LoadedProfilePack> packs;     // guarded by mutex; one per pack name the profiles use

// Tries each position where `part` still fits: 5 characters of text and a part of 3 give positions
// 0, 1 and 2. An empty part is found in any text.
bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (platform::EqualsNoCase(text.substr(at, part.size()), part)) return true;
    return false;
}

// The pack for `name` among those loaded; null when the active pack serves it
// or it did not load.
PackRef PackFor(const std::vector<LoadedProfilePack>& loaded, std::u16string_view name) {
    for (const LoadedProfilePack& p : loaded)
        if (platform::EqualsNoCase(std::u16string_view(p.name), name)) return p.pack;
    return nullptr;
}

std::u16string ActivePackName16() {
    const Settings now = CopySettings();
    return {now.tLangPack, platform::WideLength(now.tLangPack, SETTINGS_LANG_PACK_ROOM)};
}
}  // namespace

bool KnownOutputForm(std::string_view form) {
    return std::find(kOutputForms.begin(), kOutputForms.end(), form) != kOutputForms.end();
}

// Orders by the lowered names first and by the exact bytes only on a tie. "mac" comes before "Win"
// although 'W' is the smaller byte, and "Mac" before "mac", so names that differ only in case
// still have a fixed order.
bool ProfileNameBefore(std::string_view a, std::string_view b) {
    const std::string la = platform::AsciiLowered(a), lb = platform::AsciiLowered(b);
    return la != lb ? la < lb : a < b;
}

// Both conditions must hold, and one that is not set holds for everyone. A condition that is set
// fails when its fact is missing: no peer address, or no User-Agent header. A client list that is
// set but empty matches nobody.
bool ProfileHolds(const Profile& profile, const ClientPeer& peer, std::optional<std::string_view> userAgent) {
    if (profile.clients) {
        if (!peer.address) return false;
        const std::vector<AddressBlock>& blocks = *profile.clients;
        if (std::none_of(blocks.begin(), blocks.end(), [&](const AddressBlock& b) {
                return platform::InBlock(*peer.address, b.base, b.prefixBits);
            }))
            return false;
    }
    if (profile.userAgent && (!userAgent || !ContainsNoCase(*userAgent, *profile.userAgent))) return false;
    return true;
}

// The first match wins, so the order SetProfiles sorts into decides between overlapping profiles.
// The result points into `profiles` and is good only while that vector stays unchanged.
const Profile* ChooseProfile(const std::vector<Profile>& profiles, const ClientPeer& peer,
                             std::optional<std::string_view> userAgent) {
    for (const Profile& p : profiles)
        if (ProfileHolds(p, peer, userAgent)) return &p;
    return nullptr;
}

// Gathers the values a browser gets when no profile applies. `pack` is left unset, which makes the
// conversion follow the active slot, including a later switch.
BrowserSettings MainBrowserSettings() {
    const Settings now = CopySettings();
    BrowserSettings b;
    // The stored length is clamped before it is used: 40 would take 31 characters, and -1 gives an
    // empty name.
    b.fontName.assign(now.szFontName, static_cast<std::size_t>(std::clamp(now.fontNameLength, 0, 31)));
    b.fontSize = now.iFontSize;
    b.sendPauseMs = SendPauseMs();
    b.convertPlainText = now.bConvertPlainText != 0;
    b.langPack.assign(now.tLangPack, platform::WideLength(now.tLangPack, SETTINGS_LANG_PACK_ROOM));
    b.httpsOrigins = HttpsOrigins();
    const ServiceSettings service = CopyServiceSettings();
    b.output = service.output;
    b.images = service.images;
    b.imageMaxWidth = service.imageMaxWidth;
    return b;
}

// Lays the profile over the settings in `b`: a field the profile does not set keeps the value it
// had.
BrowserSettings WithProfile(BrowserSettings b, const Profile& p, PackRef pack) {
    b.profile = p.name;
    if (p.output) b.output = *p.output;
    if (p.fontName) b.fontName = *p.fontName;
    if (p.fontSize) b.fontSize = *p.fontSize;
    if (p.sendPauseMs) b.sendPauseMs = *p.sendPauseMs;
    if (p.convertPlainText) b.convertPlainText = *p.convertPlainText;
    // Name and pack are taken together or not at all, so langPack never names a pack that the
    // connection does not use.
    if (p.langPack && pack) {
        b.langPack = *p.langPack;
        b.pack = std::move(pack);
    }
    if (p.httpsOrigins) b.httpsOrigins = *p.httpsOrigins;
    if (p.images) b.images = *p.images;
    if (p.imageMaxWidth) b.imageMaxWidth = *p.imageMaxWidth;
    return b;
}

// Sorts, loads the packs and reports problems before taking the lock, so browsers go on being
// matched against the old profiles while libraries load. Only the final swap is locked, and it
// changes profiles and packs together, so a chooser never sees new profiles with old packs.
void SetProfiles(std::vector<Profile> profiles) {
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const Profile& a, const Profile& b) { return ProfileNameBefore(a.name, b.name); });
    // Each pack is loaded once, however many profiles name it; the ones in
    // use stay with the connections that hold them.
    std::vector<LoadedProfilePack> loaded;
    for (Profile& p : profiles) {
        // A pack that failed is not remembered, so two profiles naming the same bad one each try
        // it and each get their own report.
        if (!p.langPack || PackFor(loaded, *p.langPack)) continue;
        auto pack = std::make_shared<LanguagePack>(LoadLanguagePack(*p.langPack));
        if (pack->library.loaded() && pack->convert != nullptr) {
            loaded.push_back({*p.langPack, std::move(pack)});
            continue;
        }
        // Built before the reset below, because the message needs the pack's name.
        std::string why = "Profiles\\" + p.name + ": tLangPack: \"" + platform::Utf16ToUtf8(*p.langPack);
        why.append("\" cannot be used (").append(PackNotLoadedDetail(*p.langPack)).append("); using the main settings' pack");
        ReportSettingProblem(why);
        // Only the pack is given up; the profile stays in force with its other values.
        p.langPack.reset();
    }
    // The packs let go are unloaded outside the lock, once their last
    // connection is done with them.
    std::lock_guard<std::mutex> lock(mutex);
    // After the swaps `profiles` and `loaded` hold the old lists. The lock was declared after
    // `loaded`, so it is destroyed first and the old packs are released with the mutex free.
    current.swap(profiles);
    packs.swap(loaded);
}

// Joins the conditions with "; ". A client list that is set but has no text shows as "(none)",
// which tells it apart from a profile without that condition.
std::string ProfileConditions(const Profile& p) {
    std::string text;
    if (p.clients) text.append("clients ").append(p.clientsText.empty() ? "(none)" : p.clientsText);
    if (p.userAgent) text.append(text.empty() ? "" : "; ").append("User-Agent \"").append(*p.userAgent).append("\"");
    return text.empty() ? "every browser" : text;
}

// Lists only the fields the profile sets, under the names of the settings: output "gbk" with font
// size 3 gives "szOutput gbk, iFontSize 3".
std::string ProfileValues(const Profile& p) {
    std::string text;
    auto add = [&](std::string_view name, const std::string& value) {
        text.append(text.empty() ? "" : ", ").append(name).append(" ").append(value);
    };
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    if (p.output) add("szOutput", *p.output);
    if (p.fontName) add("szFontName", "\"" + *p.fontName + "\"");
    if (p.fontSize) add("iFontSize", std::to_string(*p.fontSize));
    if (p.sendPauseMs) add("iSendPauseMs", std::to_string(*p.sendPauseMs));
    if (p.convertPlainText) add("bConvertPlainText", flag(*p.convertPlainText));
    if (p.langPack) add("tLangPack", platform::Utf16ToUtf8(*p.langPack));
    if (p.httpsOrigins) add("bHttpsOrigins", flag(*p.httpsOrigins));
    if (p.images) add("bImages", flag(*p.images));
    if (p.imageMaxWidth) add("iImageMaxWidth", std::to_string(*p.imageMaxWidth));
    return text.empty() ? "nothing" : text;
}

void FreeProfiles() {
    // Declared before the lock so that they outlive it: the swapped-out packs are released after
    // the mutex is.
    std::vector<Profile> profiles;
    std::vector<LoadedProfilePack> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    profiles.swap(current);
    loaded.swap(packs);
}

std::vector<Profile> CopyProfiles() {
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

// The main settings are copied before the lock is taken. From there on the lock must be held,
// because `chosen` points into `current` and SetProfiles could replace it.
BrowserSettings ChooseBrowserSettings(const ClientPeer& peer, std::optional<std::string_view> userAgent) {
    BrowserSettings main = MainBrowserSettings();
    std::lock_guard<std::mutex> lock(mutex);
    const Profile* chosen = ChooseProfile(current, peer, userAgent);
    if (chosen == nullptr) return main;
    // Stays null when the profile names no pack, names the active one, or names one that is not
    // among the loaded packs. The connection then uses the active slot.
    PackRef pack;
    // The active pack by the same name serves as it is, switched or not.
    if (chosen->langPack && !platform::EqualsNoCase(std::u16string_view(*chosen->langPack), ActivePackName16()))
        pack = PackFor(packs, *chosen->langPack);
    // A copy, since the entry in `current` is shared with every other connection and must keep its
    // langPack.
    Profile applied = *chosen;
    if (!pack) applied.langPack.reset();
    // The result carries its own reference to the pack, so the connection can go on using it after
    // SetProfiles or FreeProfiles has dropped the list.
    return WithProfile(std::move(main), applied, std::move(pack));
}
