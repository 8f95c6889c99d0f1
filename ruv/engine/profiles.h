// Profiles: subkeys [...\ruv\Profiles\NAME] of the settings file, each with
// conditions on the browser (szClients, szUserAgent) and values it is
// served with in place of the main settings'. Tried in order of their
// names; the first whose conditions all hold serves the connection, else
// the main settings do. A profile never lets a client in: admission is the
// allow-list's (szAllowedClients) alone, before any profile is looked at.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruv/engine/access.h"
#include "ruv/engine/browser_settings.h"

struct Profile {
    std::string name;  // as its key names it
    // szClients: the addresses and blocks it serves (loopback only when
    // named); none: every client.
    std::optional<std::vector<AddressBlock>> clients;
    std::string clientsText;  // szClients as written
    // szUserAgent: a case-blind substring of the request's User-Agent.
    std::optional<std::string> userAgent;
    // The values it sets; none: the main settings'.
    std::optional<std::string> output;
    std::optional<std::string> fontName;
    std::optional<int> fontSize;
    std::optional<int> sendPauseMs;
    std::optional<bool> convertPlainText;
    std::optional<std::u16string> langPack;
    std::optional<bool> httpsOrigins;
    std::optional<bool> images;
    std::optional<int> imageMaxWidth;
};

// The output forms szOutput takes, in lower case.
bool KnownOutputForm(std::string_view form);

// Profile names in the order they are tried: bytes compared with ASCII
// letters folded, as key names match.
bool ProfileNameBefore(std::string_view a, std::string_view b);

// True when every condition `profile` has holds for the browser at `peer`
// whose request carried `userAgent` (none: the request had no User-Agent,
// or no header section at all; then a szUserAgent condition fails).
bool ProfileHolds(const Profile& profile, const ClientPeer& peer, std::optional<std::string_view> userAgent);

// The first profile of `profiles` (in their order) that holds; null when none does.
const Profile* ChooseProfile(const std::vector<Profile>& profiles, const ClientPeer& peer,
                             std::optional<std::string_view> userAgent);

// The main settings as a connection's record (profile "").
BrowserSettings MainBrowserSettings();

// `main` with the values `profile` sets over it; `pack` is the loaded pack
// for the profile's tLangPack (null: the active pack).
BrowserSettings WithProfile(BrowserSettings main, const Profile& profile, PackRef pack);

// Puts `profiles` in force (sorted into their order) and loads the pack
// each names beside the active one; a pack that does not load is reported
// as a settings problem and the profile takes the active pack.
void SetProfiles(std::vector<Profile> profiles);

// What `profile` asks of a browser ("clients 192.168.1.20; User-Agent
// \"MSIE 5\"", "every browser") and what it sets ("szOutput shift_jis,
// iSendPauseMs 0"; "nothing" when it sets nothing), for the status page and
// the options dialog.
std::string ProfileConditions(const Profile& profile);
std::string ProfileValues(const Profile& profile);

// Releases the profiles and their packs at shutdown (after the connections
// have ended), as FreeLanguagePack the active pack.
void FreeProfiles();

// The profiles in force, in their order.
std::vector<Profile> CopyProfiles();

// The record for the browser at `peer` whose request carried `userAgent`:
// the chosen profile's, else the main settings'.
BrowserSettings ChooseBrowserSettings(const ClientPeer& peer, std::optional<std::string_view> userAgent);
