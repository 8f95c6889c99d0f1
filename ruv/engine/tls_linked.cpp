// The TLS module's entry linked in, for the tests that drive sessions in
// their own process without the module file beside them.
#include "ruv/engine/tls_channel.h"

namespace tls {

OpenFunction ModuleEntry() { return &RuvTlsOpen; }

}  // namespace tls
