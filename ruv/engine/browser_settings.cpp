// This thread's connection's record, and its send pause in libruv.
#include "ruv/engine/browser_settings.h"

#include "libruv.h"

namespace {
thread_local const BrowserSettings* current = nullptr;
}

const BrowserSettings* ThisBrowser() { return current; }

void BrowserScope::Set(const BrowserSettings& browser) {
    current = &browser;
    // The main settings' pause stays the library-wide one, which the
    // options dialog changes while connections run.
    SetThreadSendPause(browser.profile.empty() ? -1 : browser.sendPauseMs);
}

BrowserScope::~BrowserScope() {
    if (current == nullptr) return;
    current = nullptr;
    SetThreadSendPause(-1);
}
