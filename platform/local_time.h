// Local time, as the time zone in effect (TZ) gives it.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
    int year = 0;    // e.g. 2000
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..60
    int utcOffsetS = 0;  // east of UTC, in seconds
};

// Converts seconds since 1970-01-01 00:00 UTC. False (and all fields 0) for
// a time the system cannot convert.
bool ToLocalTime(std::int64_t utcSeconds, LocalTime* out);

}  // namespace platform
