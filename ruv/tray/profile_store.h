// The profiles of the settings file: each section
// [HKEY_CURRENT_USER\Software\Wem\ruv\Profiles\NAME] read into a Profile.
// Read at start with the main key, never written by Ruv (the options
// dialog's OK keeps them as they are).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "ruv/engine/profiles.h"
#include "ruv_records.h"

// The profiles key inside the file; a profile is a subkey of it.
constexpr char kProfilesKey[] = "HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles";

// The profile name of section `section` ("...\Profiles\10-win98" gives
// "10-win98"); empty when it is no profile's section.
std::string ProfileNameOf(std::string_view section);

// Reads every profile section `sections` names from `file`, in the order of
// their names (a name given twice, in any case, is one profile). A value
// that cannot be taken is reported as the main settings' values are, the
// line beginning "Profiles\NAME: ", and the profile leaves it to the main
// settings (`main`, `mainPauseMs`, `mainHttpsOrigins` name what they are).
// Other values of a profile's section are left alone, as in every subkey.
std::vector<Profile> ReadProfiles(const std::string& file, const std::vector<std::string>& sections,
                                  const Settings& main, int mainPauseMs, bool mainHttpsOrigins);
