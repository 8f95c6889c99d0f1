// The pause after every send toward a browser (iSendPauseMs), as the
// options dialog changes it while Ruv runs.
#pragma once

// Puts `milliseconds` (0 to 1000) in force for the sends that begin from
// now on.
void ApplySendPause(int milliseconds);
