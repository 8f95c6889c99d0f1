// Entry point of the ruv program.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>

#include "libruv.h"
#include "ruv/engine/connection.h"
#include "ruv/engine/listener.h"
#include "ruv/engine/pack_slot.h"
#include "ruv/engine/settings.h"

namespace {
constexpr std::chrono::seconds kConnectionPatience{10};
}

int main() {
    // The signals that end Ruv are taken by sigwait below, never by a
    // handler running on some connection thread.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    sigaddset(&endSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    {
        std::lock_guard<std::mutex> lock(SettingsMutex());
        SetDefaultSettings(settings);
    }
    Settings now = CopySettings();
    SetLogFlag(now.bDebug);
    if (!LoadStartupPack(now.tLangPack)) std::fprintf(stderr, "Ruv Ver.0.8: Can not load Language Pack.\n");

    OpenListener(kProxyPort);
    if (listenSocket.load() < 0 || !StartAcceptThread()) {
        StopListener();
        CloseLogFile();
        FreeLanguagePack();
        return 0;
    }

    int sig = 0;
    sigwait(&endSignals, &sig);

    StopListener();
    EndConnections(kConnectionPatience);
    CloseLogFile();
    FreeLanguagePack();
    return 0;
}
