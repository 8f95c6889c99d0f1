/*
 * Adds up connection and byte counts in process-wide atomics: bytes from upstreams count as they
 * arrive, bytes to browsers only once their connection has ended.
 */
#include "ruv/engine/traffic.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> served{0};
std::atomic<std::uint64_t> fromOrigins{0};
std::atomic<std::uint64_t> toBrowsers{0};
}  // namespace

void CountFromOrigin(std::uint64_t bytes) {
    fromOrigins.fetch_add(bytes, std::memory_order_relaxed);
    if (ConnectionReport* report = ThisConnection()) report->fromOrigin += bytes;
}

void CountEnded(const ConnectionReport& report) {
    toBrowsers.fetch_add(report.toBrowser, std::memory_order_relaxed);
    served.fetch_add(1, std::memory_order_relaxed);
}

Traffic TrafficSoFar() {
    // Three separate loads, so a count made between them may show in one total and not yet in
    // another.
    return {served.load(std::memory_order_relaxed), fromOrigins.load(std::memory_order_relaxed),
            toBrowsers.load(std::memory_order_relaxed)};
}
