// The proxy's listening sockets and the thread that accepts browsers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/address.h"

// The browser's proxy port. By default Ruv listens on 127.0.0.1 only: every
// wider address is one the user named (szListenAddress).
constexpr std::uint16_t kProxyPort = 8000;

// Set by the tray's Stop command: new connections are closed at once.
extern std::atomic<int> serviceStopped;

// The first listening socket, or -1.
extern std::atomic<int> listenSocket;

// Opens the listener on 127.0.0.1:port (tests pass 0 for a free port);
// listenSocket is -1 when that fails.
void OpenListener(std::uint16_t port = kProxyPort);

// Opens one listener per address of `addressList` (szListenAddress: IPv4
// and IPv6 addresses separated by commas) on `port`. An entry that is no
// address, or an address that cannot be listened on, is reported and left
// out; with no address at all, 127.0.0.1 is used. Returns how many
// listeners opened; listenSocket is the first, or -1 when none did.
int OpenListeners(std::string_view addressList, std::uint16_t port);

// "127.0.0.1:8000", "[::1]:8000", ... for every open listener, in order.
std::vector<std::string> ListeningEndpoints();

// Why the last OpenListeners left addresses out: "cannot listen on
// 127.0.0.1:8000: Address already in use", one per address, in order.
std::vector<std::string> ListenFailures();

struct ListenEndpoint {
    platform::IpAddress address;
    std::uint16_t port = 0;
};

// The addresses the last OpenListeners left out because another socket
// holds their port ("Address already in use"), in order.
std::vector<ListenEndpoint> PortsInUse();

// True when a connection to address:port would reach one of Ruv's own
// listeners (a listener on 0.0.0.0 or :: is reached at every address of the
// host, and the address 0.0.0.0 reaches the loopback one).
bool IsOwnListener(const platform::IpAddress& address, std::uint16_t port);

// Accepts until StopListener; one ConnectionThread per accepted browser, up
// to iMaxConnections at once. Beyond that browsers wait in the listener's
// queue: the one waiting longest is accepted when a connection ends, or gets
// the 503 page once it has waited 10 s. While they wait, the connection
// longest open that has not sent its whole request yet is closed to make
// room. Every accepted browser's sends give up after iIdleTimeoutS. Without
// a descriptor left, accepting pauses for 100 ms.
void AcceptThread();

// Starts AcceptThread on its own thread. False when it could not start.
bool StartAcceptThread();

// Stops accepting, waits for AcceptThread to return and closes the sockets.
void StopListener();
