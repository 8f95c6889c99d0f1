// Relaying between the browser and the upstream, and the response filter.
#pragma once

#include "ruv_records.h"

// What the relay keeps about one response beyond the shared ResponseState.
struct RelayTrack {
};

// Moves what the browser sends next to the upstream. 1 to go on, 0 at the end.
int RelayRequest(int client, int upstream);

// Moves the upstream's answer to the browser, filtering its header and
// converting text bodies. 1 to go on; 0 at the end, after the output still
// owed to the browser has been sent.
int RelayResponse(int upstream, int client, RuvBuf* out, ResponseState* response, RelayTrack* track);

// The plain-text wrapping, appended only in CONTENT_PLAIN mode.
void BeginPlainText(int client, ResponseState* response, RuvBuf* out);
void EndPlainText(int client, ResponseState* response, RuvBuf* out);
