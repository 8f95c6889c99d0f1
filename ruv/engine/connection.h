// One browser connection from its first byte to its close: read the
// request, route it, then respond (the relay, Ruv's own page, the file
// server or a refusal) until it is done.
#pragma once

// The registry every connection is counted in; the program's end and its
// tests ask it through this header too.
#include "ruv/engine/connection_registry.h"

// Carries one accepted browser connection; owns and closes `client`.
int ConnectionThread(int client);

// Answers a browser beyond iMaxConnections (`limit`) with the 503 page and
// closes `client`, which it owns.
void TurnAwayThread(int client, int limit);
