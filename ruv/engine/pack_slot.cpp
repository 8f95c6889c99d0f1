/*
 * Loads language packs, keeps two of them in shared slots and runs conversions through them. A
 * pack is loaded completely before an exchange puts it in a slot, and a conversion copies the
 * reference out and calls the library with the slot's lock already released, so a long conversion
 * never blocks a switch. Start-up stores even an incomplete pack, so the code that converts tests
 * for the entry each time, while a switch refuses such a pack and keeps the old one. A connection
 * whose browser settings carry a pack uses that one instead of the active slot.
 */
#include "ruv/engine/pack_slot.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/library.h"
#include "platform/text.h"
#include "ruv/engine/browser_settings.h"
#include "ruv/engine/settings.h"

PackSlot activePack;
PackSlot japanesePack;

// The copy is made under the lock, so the pack gains its new reference before an Exchange can drop
// the slot's own.
PackRef PackSlot::Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

// After the swap `next` holds the previous pack, which leaves with the return value. If the caller
// drops it, the library is unloaded after this lock is released.
PackRef PackSlot::Exchange(PackRef next) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(current_, next);
    return next;
}

LanguagePack LoadLanguagePack(std::u16string_view name) {
    LanguagePack pack;
    pack.library = platform::LoadLibrary(platform::Utf16ToUtf8(name));
    if (pack.library.loaded())
        pack.convert = reinterpret_cast<HtmlConvertFn>(pack.library.symbol("HtmlConvert"));
    return pack;
}

namespace {
bool Fill(PackSlot& slot, std::u16string_view name) {
    auto pack = std::make_shared<LanguagePack>(LoadLanguagePack(name));
    // Must be read before the move below, which leaves `pack` empty.
    bool complete = pack->library.loaded() && pack->convert != nullptr;
    slot.Exchange(std::move(pack));
    return complete;
}
}  // namespace

bool LoadDeclaredPacks(std::u16string_view japanese) { return Fill(japanesePack, japanese); }

bool LoadStartupPack(std::u16string_view name) {
    // Its result is ignored: a missing declared-charset pack does not make start-up report the
    // named pack as failed.
    LoadDeclaredPacks(u"ruvjpn.dll");
    return Fill(activePack, name);
}

// Call it only for a pack that failed. The causes are ruled out in turn, so the last line blames
// the missing entry for whatever is left, even for a pack that would work.
std::string PackNotLoadedDetail(std::u16string_view name) {
    if (name.empty()) return "The settings name no pack file.";
    // The one place LoadLanguagePack looks: the pack folder, or the folder
    // a name with "/" gives.
    const std::filesystem::path file = platform::MapLibraryName(platform::Utf16ToUtf8(name));
    const std::string where = "Pack file " + file.filename().string() + " ";
    const std::string folder = file.parent_path().string();
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as not found.
    if (!std::filesystem::exists(file, error)) return where + "not found; folder searched: " + folder + ".";
    const LanguagePack pack = LoadLanguagePack(name);
    if (!pack.library.loaded()) return where + "in " + folder + " could not be loaded.";
    return where + "in " + folder + " has no HtmlConvert.";
}

bool SwitchLanguagePack(std::u16string_view name) {
    auto pack = std::make_shared<LanguagePack>(LoadLanguagePack(name));
    // Checked before the settings or the slot are touched, so a failed switch leaves both the name
    // and the pack as they were.
    if (!pack->library.loaded() || pack->convert == nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        platform::CopyWideCut(name, settings.tLangPack, SETTINGS_LANG_PACK_ROOM);
    }
    // The previous pack goes when its last caller returns.
    activePack.Exchange(std::move(pack));
    return true;
}

// A conversion still running keeps its own reference; one that starts later finds an empty slot
// and returns 0.
void FreeLanguagePack() {
    activePack.Exchange(nullptr);
    japanesePack.Exchange(nullptr);
}

int ConvertWithPack(const PackSlot& slot, int socket, ResponseState* response, RuvBuf* out,
                    const unsigned char* bytes, int count) {
    // This local reference keeps the library loaded until the call below has returned.
    PackRef pack = slot.Get();
    if (!pack || pack->convert == nullptr) return 0;
    return pack->convert(socket, response, out, bytes, count);
}

namespace {
// A profile's own pack in place of the active one, for its connection.
PackRef ConnectionPack() {
    const BrowserSettings* browser = ThisBrowser();
    return browser != nullptr && browser->pack ? browser->pack : activePack.Get();
}
}  // namespace

int ConvertWithActivePack(int socket, ResponseState* response, RuvBuf* out, const unsigned char* bytes, int count) {
    PackRef pack = ConnectionPack();
    if (!pack || pack->convert == nullptr) return 0;
    return pack->convert(socket, response, out, bytes, count);
}

bool PackHasEntry(const PackSlot& slot) {
    PackRef pack = slot.Get();
    return pack && pack->convert != nullptr;
}

bool ActivePackHasEntry() {
    PackRef pack = ConnectionPack();
    return pack && pack->convert != nullptr;
}

std::string ConnectionPackName() {
    // Must make the same choice as ConnectionPack, or the name would not be that of the pack that
    // converts.
    const BrowserSettings* browser = ThisBrowser();
    if (browser != nullptr && browser->pack) return platform::Utf16ToUtf8(browser->langPack);
    return ActivePackName();
}

std::string ActivePackName() {
    const Settings now = CopySettings();
    return platform::Utf16ToUtf8({now.tLangPack, platform::WideLength(now.tLangPack, SETTINGS_LANG_PACK_ROOM)});
}
