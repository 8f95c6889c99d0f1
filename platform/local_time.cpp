/*
 * Turns a count of UTC seconds into local calendar fields through localtime_r, whose years count
 * from 1900 and months from 0, hence the two additions.
 */
#include "platform/local_time.h"

#include <ctime>

namespace platform {

bool ToLocalTime(std::int64_t utcSeconds, LocalTime* out) {
    *out = LocalTime{};
    std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return false;
    out->year = tm.tm_year + 1900;
    out->month = tm.tm_mon + 1;
    out->day = tm.tm_mday;
    out->hour = tm.tm_hour;
    out->minute = tm.tm_min;
    out->second = tm.tm_sec;
    out->utcOffsetS = static_cast<int>(tm.tm_gmtoff);
    return true;
}

}  // namespace platform
