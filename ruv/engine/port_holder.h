// Who holds a port Ruv could not listen on: another Ruv, found by its status
// page, or some other program. A start that is refused says which, so the
// user knows whether to use the Ruv that runs or to free the port.
#pragma once

#include <cstdint>

#include "platform/address.h"

enum class PortHolder { Ruv, OtherProgram };

// Asks address:port for "/" as a browser visiting Ruv does and waits up to
// two seconds for the answer. Ruv when it is Ruv's status page or one of
// the fixed pages Ruv sends in its place (No Language Pack, Forbidden for
// an address it does not serve); anything else (no answer, another
// answer, a refused connection, a Ruv whose status page is off) is another
// program. The unspecified addresses are asked on
// loopback, where a listener on them is reached too.
PortHolder AskPortHolder(const platform::IpAddress& address, std::uint16_t port);
