// Reading the browser's request line and connecting the upstream.
#pragma once

// Room of a connection's localPath, in UTF-16 units with the terminator.
constexpr int kLocalPathRoom = 260;

// Reads the request line from `client`, connects the origin server or the
// upstream proxy, and forwards the rewritten line with the rest of its
// chunk. Returns the upstream socket, or -1. On -1, localPath is non-empty
// exactly when the request was for host "localhost". Never closes `client`.
int ReadRequest(int client, char16_t* localPath);

// Connects host:portText; on failure sends the matching error page to
// `client` (if any) and returns -1.
int ConnectServer(int client, const char* host, const char* portText);
