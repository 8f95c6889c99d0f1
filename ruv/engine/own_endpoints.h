// Where Ruv listens, as the rest of the engine sees it: the listener
// publishes its addresses here, and a request that would connect to one of
// them, or a page that names them, reads them without reaching the listener.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/address.h"

using Endpoint = std::pair<platform::IpAddress, std::uint16_t>;

// Replaces the endpoints listened on now.
void PublishEndpoints(std::vector<Endpoint> endpoints);

// Replaces why the last opening of listeners left addresses out.
void PublishListenFailures(std::vector<std::string> failures);

// One address and port that the listener tried.
struct ListenEndpoint {
    platform::IpAddress address;
    std::uint16_t port = 0;
};

// Replaces the addresses the last opening of listeners left out because
// another socket holds their port.
void PublishPortsInUse(std::vector<ListenEndpoint> inUse);

// The addresses the last OpenListeners left out because another socket
// holds their port ("Address already in use"), in order.
std::vector<ListenEndpoint> PortsInUse();

// "127.0.0.1:8000", "[::1]:8000", ... for every open listener, in order.
std::vector<std::string> ListeningEndpoints();

// Why the last OpenListeners left addresses out: "cannot listen on
// 127.0.0.1:8000: Address already in use", one per address, in order.
std::vector<std::string> ListenFailures();

// True when a connection to address:port would reach one of Ruv's own
// listeners (a listener on 0.0.0.0 or :: is reached at every address of the
// host, and the address 0.0.0.0 reaches the loopback one).
bool IsOwnListener(const platform::IpAddress& address, std::uint16_t port);
