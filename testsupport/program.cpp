/*
 * Prepares a test's start of ruv on its own port: finds a free loopback port, writes it to a
 * settings file in registry export form, and builds the announcement to wait for.
 */
#include "testsupport/program.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "platform/socket.h"
#include "testsupport/support.h"

namespace testsupport {

std::uint16_t FreeLoopbackPort() {
    int probe = platform::ListenLoopback(0, 1);
    std::uint16_t port = platform::LocalPort(probe);
    if (probe >= 0) ::close(probe);
    return port;
}

void WriteRuvSettings(const std::string& file, std::uint16_t port, std::string_view lines) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    char value[40];
    // The port becomes eight hexadecimal digits: 8080 gives dword:00001f90.
    std::snprintf(value, sizeof value, "\"iListenPort\"=dword:%08x\n", static_cast<unsigned>(port));
    WriteFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv]\n" + std::string(value) + std::string(lines));
}

std::string ReadyLine(std::uint16_t port) { return "Ruv Ver.0.8: listening on 127.0.0.1:" + std::to_string(port); }

}  // namespace testsupport
