// The real ruv as the end-to-end tests start it: on a port of its own, named
// by its settings file, so those tests can run side by side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

// A port on 127.0.0.1 that nothing listens on at the time of the call.
std::uint16_t FreeLoopbackPort();

// Writes the settings file `file` (its folder made when needed): Ruv's key
// with "iListenPort" set to `port`, then `lines` (value lines, each ending
// in a newline).
void WriteRuvSettings(const std::string& file, std::uint16_t port, std::string_view lines = "");

// The start of the line ruv prints on standard error once it listens.
std::string ReadyLine(std::uint16_t port);

}  // namespace testsupport
