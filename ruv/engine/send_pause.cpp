#include "ruv/engine/send_pause.h"

// libruv's sends still pause their fixed 50 ms: it has no setter for the
// pause yet. This is the one place the dialog's new value arrives, so
// putting it in force is one call to that setter here.
void ApplySendPause(int milliseconds) { static_cast<void>(milliseconds); }
