// What the access log and the status page learn of one connection. Each
// part of the connection fills in what it knows as it goes; the connection
// thread hands the whole on when the connection ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ConnectionReport {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::string client;        // the browser's address, as FormatIpAddress writes it
    std::string method;        // of the request line ("" when none came)
    std::string url;           // as the browser sent it
    std::string version;       // "HTTP/1.0", ...; "" when the line had none
    int status = 0;            // the status the browser received (0: nothing)
    std::string contentType;   // the answer's Content-Type value
    std::string converter;     // "ruvjpn.dll", "utf-8", ... ; "" when relayed unchanged
    std::uint64_t fromOrigin = 0;  // bytes received from the upstream
    std::uint64_t toBrowser = 0;   // bytes sent to the browser
    // The profile that served it ("" the main settings); none while the
    // settings have no profiles.
    std::optional<std::string> profile;
    // Why an image to convert went out as it came ("" when none failed).
    std::string imageFailure;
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

// Notes the browser's request line (its line end included or not).
inline void NoteRequestLine(std::string_view line) {
    ConnectionReport* report = ThisConnection();
    if (report == nullptr) return;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t blank = line.find(' ');
    report->method = std::string(line.substr(0, blank));
    if (blank == std::string_view::npos) return;
    std::string_view rest = line.substr(blank + 1);
    const std::size_t last = rest.rfind(' ');
    if (last != std::string_view::npos && rest.substr(last + 1).starts_with("HTTP/")) {
        report->version = std::string(rest.substr(last + 1));
        rest = rest.substr(0, last);
    }
    report->url = std::string(rest);
}

// Notes a page Ruv sends whole, its status line and header included: the
// fixed error pages, the status page.
inline void NotePageSent(std::string_view page) {
    ConnectionReport* report = ThisConnection();
    if (report == nullptr || report->status != 0) return;
    // "HTTP/1.0 404 Error\r\n..."
    const std::size_t blank = page.find(' ');
    if (blank != std::string_view::npos && page.size() >= blank + 4) {
        int code = 0;
        for (char c : page.substr(blank + 1, 3)) code = c >= '0' && c <= '9' ? code * 10 + (c - '0') : -1000;
        if (code > 0) report->status = code;
    }
    constexpr std::string_view kType = "\r\nContent-Type: ";
    const std::size_t head = page.find("\r\n\r\n");
    const std::size_t type = page.substr(0, head).find(kType);
    if (type == std::string_view::npos) return;
    const std::string_view value = page.substr(type + kType.size());
    report->contentType = std::string(value.substr(0, value.find('\r')));
}
