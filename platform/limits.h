// The process's resource limits.
#pragma once

namespace platform {

// Raises the soft limit on open descriptors to the hard one. Each browser
// costs Ruv two (its own socket and the origin's), so a login's usual soft
// limit of 1,024 would stop accepting at about 500 browsers, below the
// default connection limit; the hard limit is what the system allows.
void RaiseDescriptorLimit();

}  // namespace platform
