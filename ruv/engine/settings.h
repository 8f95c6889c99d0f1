// The program-wide Settings record and the lock that keeps its readers on
// connection threads consistent with the user-interface thread's writes.
#pragma once

#include <mutex>

#include "ruv_records.h"

// The one Settings record of the program. Read it through CopySettings()
// on connection threads; write it while holding SettingsMutex().
extern Settings settings;

std::mutex& SettingsMutex();

// A consistent copy of the record as it is now.
Settings CopySettings();

// The built-in values a first start begins with.
void SetDefaultSettings(Settings& s);

// Sets szFontName (cut at a character boundary to 31 bytes) together with
// fontNameLength, which must always match it.
void SetFontName(Settings& s, const char* utf8);

// bCharsetRouting: each text body goes to the converter its charset names
// (and compressed text is decoded first). Off, the active pack converts
// every text body as it always did. Read at start, never stored by Ruv.
bool CharsetRouting();
void SetCharsetRouting(bool on);

// bHttpsOrigins: https:// origins are fetched over TLS for the browser, the
// URLs that lead to them rewritten to http://, and CONNECT is answered with
// a page instead of silence. Off, none of it. Read at start, never stored.
// On a connection whose record is chosen (ThisBrowser), the record's.
bool HttpsOrigins();
void SetHttpsOrigins(bool on);
