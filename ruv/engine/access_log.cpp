#include "ruv/engine/access_log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/file.h"
#include "platform/local_time.h"
#include "platform/paths.h"

namespace {
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A value as it goes inside quotes.
std::string Quoted(std::string_view text) {
    if (text.empty()) return "\"-\"";
    std::string out(1, '"');
    for (char c : text) {
        // A plain char may be signed; as unsigned, the byte 0xE9 compares as 233 and prints as
        // \xE9.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    out.append(1, '"');
    return out;
}

// A bare value: no blank or quote may split the line's fields.
std::string Bare(std::string_view text) {
    if (text.empty()) return "-";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte <= 0x20 || byte >= 0x7F || c == '"' ? '_' : c;
    }
    return out;
}

// "[24/Dec/2026:22:05:01 +0000]", in local time as the common format has it.
std::string Timestamp(std::int64_t utcSeconds) {
    platform::LocalTime t;
    if (!platform::ToLocalTime(utcSeconds, &t)) return "[-]";
    const int offset = t.utcOffsetS / 60;
    // The sign is taken off first, since / and % would leave a minus in both halves: -12600 s is
    // -210 minutes, away is 210, and the text reads -0330.
    const int away = offset < 0 ? -offset : offset;
    char text[40];
    std::snprintf(text, sizeof text, "[%02d/%s/%04d:%02d:%02d:%02d %c%02d%02d]", t.day, kMonths[(t.month - 1) % 12],
                  t.year, t.hour, t.minute, t.second, offset < 0 ? '-' : '+', away / 60, away % 60);
    return text;
}

std::mutex fileMutex;
platform::Fd file;  // guarded by fileMutex
}  // namespace

std::string AccessLogLine(const ConnectionReport& r, std::int64_t utcSeconds, std::int64_t durationMs) {
    std::string request = r.method;
    for (const std::string* part : {&r.url, &r.version}) {
        if (part->empty()) continue;
        request.append(1, ' ').append(*part);
    }
    std::string line = Bare(r.client);
    line.append(" - - ").append(Timestamp(utcSeconds)).append(1, ' ').append(Quoted(request)).append(1, ' ');
    line.append(r.status > 0 ? std::to_string(r.status) : std::string("-"));
    line.append(1, ' ').append(std::to_string(r.toBrowser));
    line.append(1, ' ').append(Quoted(r.contentType));
    line.append(1, ' ').append(Bare(r.converter));
    for (std::uint64_t n : {r.fromOrigin, r.toBrowser, static_cast<std::uint64_t>(durationMs < 0 ? 0 : durationMs)})
        line.append(1, ' ').append(std::to_string(n));
    // Appended only while profiles are in force: without them the line
    // stays what every parser of it knows.
    if (r.profile) line.append(1, ' ').append(Quoted(*r.profile));
    // Likewise only when an image conversion failed.
    if (!r.imageFailure.empty()) line.append(" image-failed ").append(Quoted(r.imageFailure));
    line.append(1, '\n');
    return line;
}

void WriteAccessLog(const ConnectionReport& report) {
    // Measured on the steady clock, which a change of the system time does not move; the start is
    // then counted back from the wall clock.
    const auto lasted = std::chrono::steady_clock::now() - report.start;
    const auto began = std::chrono::system_clock::now() - lasted;
    const std::string line =
        AccessLogLine(report, std::chrono::duration_cast<std::chrono::seconds>(began.time_since_epoch()).count(),
                      std::chrono::duration_cast<std::chrono::milliseconds>(lasted).count());
    const std::string path = platform::AccessLogFilePath();

    std::lock_guard<std::mutex> lock(fileMutex);
    // A rotated log is left to its rotator; the next line starts a new file.
    if (file.valid() && !platform::IsFileAt(file.get(), path)) file.reset();
    if (!file.valid()) {
        platform::MakeDirs(path.substr(0, path.rfind('/')));
        file = platform::OpenForAppending(path);
        // The line is dropped, but file stays invalid, so the next call tries to open it again.
        if (!file.valid()) return;
    }
    platform::WriteOnce(file.get(), line);
}
