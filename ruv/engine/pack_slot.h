// The active language pack slot.
//
// A connection never calls into a released library: whoever calls a pack's
// HtmlConvert holds a reference to the loaded pack for the length of the
// call, and the library is unloaded when the last reference goes, which can
// be after a switch has already put the next pack in place.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ruv/engine/language_pack.h"
#include "ruv_pack.h"

class PackSlot {
public:
    PackRef Get() const;
    // Puts `next` in place and returns the previous pack (released when the
    // caller and every connection still holding it let go).
    PackRef Exchange(PackRef next);

private:
    mutable std::mutex mutex_;
    PackRef current_;
};

extern PackSlot activePack;

// The pack a declared Shift_JIS or ISO-2022-JP names, whichever pack is
// active. Held as the active pack is.
extern PackSlot japanesePack;

// Loads the declared-charset pack (name as stored); the slot takes whatever
// loaded. True when it has its entry.
bool LoadDeclaredPacks(std::u16string_view japanese);

// Loads the named pack library (name as stored, e.g. "ruvjpn.dll") and
// looks up its HtmlConvert.
LanguagePack LoadLanguagePack(std::u16string_view name);

// Start-up filling: the slot takes whatever loaded, also a library without
// its entry. True when both the library and the entry are there. The
// declared-charset pack is loaded beside it (ruvjpn.dll).
bool LoadStartupPack(std::u16string_view name);

// Why the pack `name` (as stored) did not load, in one line that names its
// file and the folder it was looked for in, for the start-up message.
std::string PackNotLoadedDetail(std::u16string_view name);

// Loads `name`; on success it becomes the active pack, Settings.tLangPack
// takes the name, and true is returned. On failure nothing changes.
bool SwitchLanguagePack(std::u16string_view name);

// Releases the active and the declared-charset pack at shutdown (after the
// connections have ended).
void FreeLanguagePack();

// Calls the active pack's HtmlConvert with a reference held for the call
// (on a connection whose profile names its own pack, that pack's).
// 0 when no entry is loaded (or the pack reports a failed send).
int ConvertWithActivePack(int socket, ResponseState* response, RuvBuf* out, const unsigned char* bytes, int count);

// The same with the pack in `slot`.
int ConvertWithPack(const PackSlot& slot, int socket, ResponseState* response, RuvBuf* out,
                    const unsigned char* bytes, int count);

// True while the slot's pack has an HtmlConvert entry.
bool PackHasEntry(const PackSlot& slot);

// True while an HtmlConvert entry is loaded (the connection's pack, as
// ConvertWithActivePack takes it).
bool ActivePackHasEntry();

// The active pack's name as stored (Settings.tLangPack), in UTF-8.
std::string ActivePackName();

// The name of the pack ConvertWithActivePack calls on this thread: the
// connection's profile's own, else the active pack's.
std::string ConnectionPackName();
