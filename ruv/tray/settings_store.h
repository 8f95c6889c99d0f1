// The nine settings values and their per-user store.
//
// The store is the key [HKEY_CURRENT_USER\Software\Wem\ruv] of the REGEDIT4
// file ~/.config/ruv/ruv.reg, a text a person can edit. It is read at start only
// and written at the first start (the defaults) and on each OK of the
// options dialog. All three run on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "ruv_records.h"

// The key's place inside the file.
constexpr char kSettingsKey[] = "HKEY_CURRENT_USER\\Software\\Wem\\ruv";

// Defaults, then the store (created with the defaults when it cannot be
// opened), then the debug-log switch, then a pack name in every case.
void InitSettings();

// 1 when the store was opened (whatever values it had), 0 when it cannot
// be; then nothing changes. An opened file's wrong sections and unknown
// values are reported as settings problems (SettingsFileProblems); the file
// stays as it is. A value Ruv reads that has the wrong type (a number written
// as text, a text written as dword:) or is out of its range (iFontSize 0 to
// 7, the service numbers theirs) takes its default, and one problem line
// names the value, what it held and the default used. A flag (b...) takes
// any dword:, on when non-zero; every other dword: is taken as stored.
int LoadSettings();

// The record a first start begins with.
const Settings& DefaultSettings();

// The proxy's port: the value iListenPort (a dword, 1 to 65535) as the
// store held it at the last load; 8000 when it is missing or no such number.
// It is only read, never written, so the file Ruv writes stays the nine values.
std::uint16_t ListenPort();

// 1 when all nine values were written, 0 when the store can be neither
// opened nor created; then nothing is written.
int SaveSettings();
