// The proxy's listening socket and the thread that accepts browsers.
#pragma once

#include <atomic>
#include <cstdint>

// The browser's proxy port. Ruv listens on 127.0.0.1 only: its one client
// is the browser on the same machine, and every other address would make it
// an open proxy.
constexpr std::uint16_t kProxyPort = 8000;

// Set by the tray's Stop command: new connections are closed at once.
extern std::atomic<int> serviceStopped;

// The listening socket, or -1.
extern std::atomic<int> listenSocket;

// Opens the listener on 127.0.0.1:port (tests pass 0 for a free port);
// listenSocket is -1 when that fails.
void OpenListener(std::uint16_t port = kProxyPort);

// Accepts until StopListener; one ConnectionThread per accepted browser.
void AcceptThread();

// Starts AcceptThread on its own thread. False when it could not start.
bool StartAcceptThread();

// Stops accepting, waits for AcceptThread to return and closes the socket.
void StopListener();
