// The listeners' endpoints, published by the listener and read by every
// connection thread.
#include "ruv/engine/own_endpoints.h"

#include <mutex>

#include "platform/socket.h"

namespace {
// Connection threads read them while the listener may replace them.
std::mutex endpointsMutex;
std::vector<Endpoint> endpoints;        // guarded by endpointsMutex
std::vector<std::string> openFailures;  // guarded by endpointsMutex
std::vector<ListenEndpoint> portsInUse;  // guarded by endpointsMutex
}  // namespace

void PublishEndpoints(std::vector<Endpoint> now) {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    endpoints = std::move(now);
}

void PublishListenFailures(std::vector<std::string> failures) {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    openFailures = std::move(failures);
}

void PublishPortsInUse(std::vector<ListenEndpoint> inUse) {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    portsInUse = std::move(inUse);
}

std::vector<ListenEndpoint> PortsInUse() {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    return portsInUse;
}

std::vector<std::string> ListeningEndpoints() {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    std::vector<std::string> texts;
    for (const auto& [address, port] : endpoints) texts.push_back(platform::FormatEndpoint(address, port));
    return texts;
}

std::vector<std::string> ListenFailures() {
    std::lock_guard<std::mutex> lock(endpointsMutex);
    return openFailures;
}

bool IsOwnListener(const platform::IpAddress& address, std::uint16_t port) {
    std::vector<Endpoint> now;
    {
        std::lock_guard<std::mutex> lock(endpointsMutex);
        now = endpoints;
    }
    bool wildcard = false;
    for (const auto& [own, ownPort] : now) {
        if (ownPort != port || own.v6 != address.v6) continue;
        // The unspecified address connects to the host itself.
        if (own == address || platform::IsUnspecified(address)) return true;
        wildcard = wildcard || platform::IsUnspecified(own);
    }
    return wildcard && platform::IsHostAddress(address);
}
