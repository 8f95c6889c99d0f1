// Answers "localhost" URLs from the local file system.
#pragma once

#include "ruv_records.h"

// Sends the whole reply for `localPath` (UTF-16, 260 units, rewritten in
// place) on `client`. Never closes `client`.
void ServeLocalFile(int client, char16_t* localPath, ResponseState* response, RuvBuf* out);
