// The TLS module's entry for the program: ruvtls.so, loaded at the first
// https:// origin rather than at start (see tls_channel.h).
#include <cstdio>
#include <string>

#include "libruv.h"
#include "platform/library.h"
#include "ruv/engine/tls_channel.h"

namespace tls {

OpenFunction ModuleEntry() {
    static const OpenFunction entry = [] {
        platform::Library module = platform::LoadLibrary(kTlsModule);
        auto open = reinterpret_cast<OpenFunction>(module.symbol(kTlsEntry));
        if (open == nullptr) {
            std::string why = platform::LoadError();
            if (why.empty()) why = std::string(kTlsModule) + " cannot be loaded";
            const std::string line = "ruv: no TLS to https:// origins (" + why + ")\n";
            std::fputs(line.c_str(), stderr);
            WriteLogStr(line.c_str());
            return OpenFunction{nullptr};
        }
        // Never destroyed, so never unloaded: its sessions' code lives there.
        static auto* kept = new platform::Library(std::move(module));
        (void)kept;
        return open;
    }();
    return entry;
}

}  // namespace tls
