// The access log: one line per browser connection in
// $XDG_STATE_HOME/ruv/access.log, in the Common Log Format followed by what
// Ruv did with the answer:
//
//   client - - [time] "request line" status bytes "content type" converter
//   bytes-from-origin bytes-to-browser milliseconds ["profile"]
//
// The quoted profile name closes the line while the settings have profiles
// ("-": the main settings served); without profiles the line ends as before.
// When an image to convert went out unchanged because the conversion failed,
// the line ends with `image-failed "reason"`.
//
// A value Ruv does not know is "-". Quoted values have '"', '\' and every
// byte outside printable ASCII written as \" \\ \xHH, so one line is one
// connection whatever the browser sent.
#pragma once

#include <cstdint>
#include <string>

#include "ruv/engine/connection_report.h"

// The line for `report` (with its newline); `utcSeconds` is when the
// connection began, `durationMs` how long it lasted.
std::string AccessLogLine(const ConnectionReport& report, std::int64_t utcSeconds, std::int64_t durationMs);

// Appends the line for `report`, which ends now. The file is reopened when it
// was moved away or removed since the last line.
void WriteAccessLog(const ConnectionReport& report);
