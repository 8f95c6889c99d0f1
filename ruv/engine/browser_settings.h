// The settings one browser connection is served with: the main settings,
// with the values of the profile chosen for it (szClients, szUserAgent)
// over them. Chosen once the request's header section is read; every part
// of the connection that depends on them reads this record.
#pragma once

#include <string>

#include "ruv/engine/language_pack.h"

struct BrowserSettings {
    // The profile's name as its key names it ("10-win98"); "" for the main
    // settings.
    std::string profile;
    // szFontName, at most 31 bytes, cut at a character boundary.
    std::string fontName;
    // iFontSize: 0..7, 0 = no SIZE attribute.
    int fontSize = 0;
    // iSendPauseMs: 0..1000, the pause after every send toward the browser.
    int sendPauseMs = 50;
    // bConvertPlainText.
    bool convertPlainText = true;
    // tLangPack as stored: the pack for pages that declare no charset.
    std::u16string langPack;
    // The loaded pack for langPack when it is not the active one, held for
    // the connection's length; null: the active pack converts.
    PackRef pack;
    // bHttpsOrigins: https:// origins fetched over TLS, their links
    // rewritten (the request line itself is read under the main settings).
    bool httpsOrigins = true;
    // bImages and iImageMaxWidth (0: no scaling): carried for the image
    // conversion of the answer's body.
    bool images = false;
    int imageMaxWidth = 0;
    // szOutput: "font", "ncr" or a legacy charset ("shift_jis", "euc-jp",
    // "iso-2022-jp", "gbk", "big5", "euc-kr"), in lower case.
    std::string output = "font";
};

// This thread's connection's record once it is chosen; null before, and on
// every thread that carries no connection. The accessors of the settings a
// profile may change (SendPauseMs, HttpsOrigins, the active pack's
// conversion) read it first.
const BrowserSettings* ThisBrowser();

// Makes `browser` this thread's record for as long as the scope lives, and
// for a profile puts its send pause in force for this thread's sends
// (libruv's too). The record must outlive the scope.
class BrowserScope {
public:
    BrowserScope() = default;
    ~BrowserScope();
    BrowserScope(const BrowserScope&) = delete;
    BrowserScope& operator=(const BrowserScope&) = delete;

    void Set(const BrowserSettings& browser);
};
