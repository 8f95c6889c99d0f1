// The debug log's size bound, inside libruv only: nothing here is exported.
//
// The log never grows past kLogBound bytes. Once the next piece would take it
// past kLogBound less the stop line, the stop line is written in its place and
// the log takes nothing more until CreateLogFile makes it anew (a new run).
#ifndef LIBRUV_LOG_BOUND_H
#define LIBRUV_LOG_BOUND_H

#include <cstdint>
#include <string_view>

namespace libruv {

inline constexpr std::uint64_t kLogBound = 268435456;  // 256 MiB
inline constexpr std::string_view kLogStopLine = "*** Log stopped at 256 MiB ***\n";
static_assert(kLogStopLine.size() <= kLogBound);

#ifdef RUV_LOG_TESTING
// The test build only: a smaller bound (at least the stop line's length), so
// that the stop is reached without a 256 MiB file. Set it before the first
// write.
void SetLogBoundForTesting(std::uint64_t bound);
#endif

}  // namespace libruv

#endif  // LIBRUV_LOG_BOUND_H
