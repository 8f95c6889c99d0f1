// The TLS module's entry for the program: ruvtls.so, loaded at the first
// https:// origin rather than at start (see tls_channel.h).
#include <cstdio>
#include <string>

#include "libruv.h"
#include "platform/library.h"
#include "ruv/engine/tls_channel.h"

namespace tls {

OpenFunction ModuleEntry() {
    // Kept loaded: its sessions' code lives there.
    static const OpenFunction entry = [] {
        std::string why;
        auto open = reinterpret_cast<OpenFunction>(platform::KeptModuleEntry(kTlsModule, kTlsEntry, &why));
        if (open == nullptr) {
            const std::string line = "ruv: no TLS to https:// origins (" + why + ")\n";
            std::fputs(line.c_str(), stderr);
            WriteLogStr(line.c_str());
        }
        return open;
    }();
    return entry;
}

}  // namespace tls
