#include "ruv/engine/send_pause.h"

#include "libruv.h"

// The dialog's new pause takes effect at once: libruv's sends take it from
// here, the relay, the TLS stream and the file server from the settings.
void ApplySendPause(int milliseconds) { SetSendPause(milliseconds); }
