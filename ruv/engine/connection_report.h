// What the access log and the status page learn of one connection. Each
// part of the connection fills in what it knows as it goes; the connection
// thread hands the whole on when the connection ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct ConnectionReport {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string client;        // the browser's address, as FormatIpAddress writes it
    std::string method;        // of the request line ("" when none came)
    std::string url;           // as the browser sent it
    int status = 0;            // the status the browser received (0: nothing)
    std::string contentType;   // the answer's Content-Type value
    std::string converter;     // "ruvjpn.dll", "utf-8", ... ; "" when relayed unchanged
    std::uint64_t fromOrigin = 0;  // bytes received from the upstream
    std::uint64_t toBrowser = 0;   // bytes sent to the browser
};

namespace connection_report_detail {
inline thread_local ConnectionReport* current = nullptr;
}

// The report of the connection this thread carries; null elsewhere.
inline ConnectionReport* ThisConnection() { return connection_report_detail::current; }

// Makes `report` this thread's report for as long as it lives.
class ReportScope {
public:
    explicit ReportScope(ConnectionReport& report) { connection_report_detail::current = &report; }
    ~ReportScope() { connection_report_detail::current = nullptr; }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;
};
