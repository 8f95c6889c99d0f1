// Ruv's traffic since it started, for the status page: connections served
// and the bytes that came from origins and went to browsers.
#pragma once

#include <cstdint>

#include "ruv/engine/connection_report.h"

struct Traffic {
    std::uint64_t served = 0;      // connections that have ended
    std::uint64_t fromOrigins = 0;  // bytes received from upstreams
    std::uint64_t toBrowsers = 0;   // bytes sent to browsers
};

// Bytes just received from an upstream, on this thread's connection.
void CountFromOrigin(std::uint64_t bytes);

// Adds an ended connection (its bytes to the browser are in its report).
void CountEnded(const ConnectionReport& report);

Traffic TrafficSoFar();
